#pragma once
// The add/edit form of the memory manager, without its drawing: start values,
// validation, the MHz text to Hz conversion and the form's actions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/radio_messages.hpp"
#include "database/memories.hpp"

namespace veltrana::app {

struct MemoryForm {
    std::string category = "📻 RADIODIFFUSION (SWL)";
    std::string name;
    std::string frequency_text;  // MHz as typed
    comm::OperatingMode mode = comm::OperatingMode::Am;
    bool is_data = false;
    std::uint8_t filter = 1;
    std::uint8_t preamp = 0;
    std::optional<std::int32_t> editing_id;
};

// Commas become dots, then standard float syntax (inf and NaN included).
std::optional<double> parse_form_frequency(std::string_view text);
// MHz to Hz by truncation toward zero; negative and NaN give 0, too large gives the maximum.
std::uint64_t mhz_to_hz(double mhz);
// Hz as MHz with 6 decimals: 14074000 -> "14.074000".
std::string format_mhz6(std::uint64_t hz);
// The confirm button's condition: a parsable frequency, a category and a name
// that are not blank.
bool form_is_valid(std::string_view category, std::string_view name, std::string_view frequency_text);
bool form_is_valid(const MemoryForm& form);

// The record the confirm action writes (id = editing_id, or 0 when adding).
// Call only when the form is valid; an unparsable frequency gives 0 Hz.
database::Memory memory_from_form(const MemoryForm& form);
// "Capturer l'état actuel": category and name are kept.
void capture_into_form(MemoryForm& form, std::uint64_t frequency, comm::OperatingMode mode, bool is_data,
                       std::uint8_t filter, std::uint8_t preamp);
// The row's "✏" button.
void start_editing(MemoryForm& form, const database::Memory& memory);
// "Annuler", and what follows a confirm: name and frequency emptied, editing
// ends, the other fields stay for the next entry.
void clear_entry(MemoryForm& form);

// Distinct categories in byte order, for the "Existantes ▾" list.
std::vector<std::string> distinct_categories(const std::vector<database::Memory>& memories);

}  // namespace veltrana::app

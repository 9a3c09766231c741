/*
 * Converts between the memory manager's form and stored memory records. The frequency is typed as
 * MHz text and stored in whole hertz, and format_mhz6 turns stored hertz back into text when a
 * record is edited or the radio's state is captured. Validation gates memory_from_form, and
 * clear_entry resets only the per-entry fields, so a run of entries keeps its category and mode.
 */
#include "gui/app/memory_form.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#include "database/value_text.hpp"

namespace veltrana::app {

using database::parse_f64;
using database::saturating_u64;
using database::trim_white_space;

std::optional<double> parse_form_frequency(std::string_view text) {
    std::string dotted(text);
    // Lets a decimal comma be typed: "14,074" parses as 14.074.
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    return parse_f64(dotted);
}

std::uint64_t mhz_to_hz(double mhz) { return saturating_u64(mhz * 1'000'000.0); }

std::string format_mhz6(std::uint64_t hz) {
    std::array<char, 64> buffer{};
    // Six decimals are single hertz, so no stored hertz digit is hidden.
    const double mhz = static_cast<double>(hz) / 1'000'000.0;
    const auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), mhz, std::chars_format::fixed, 6);
    if (ec != std::errc{}) return "0.000000";
    return std::string(buffer.data(), end);
}

bool form_is_valid(std::string_view category, std::string_view name, std::string_view frequency_text) {
    return parse_form_frequency(frequency_text).has_value() && !trim_white_space(category).empty() &&
           !trim_white_space(name).empty();
}

bool form_is_valid(const MemoryForm& form) { return form_is_valid(form.category, form.name, form.frequency_text); }

database::Memory memory_from_form(const MemoryForm& form) {
    database::Memory m;
    m.id = form.editing_id.value_or(0);
    m.category = form.category;
    m.name = form.name;
    m.frequency = mhz_to_hz(parse_form_frequency(form.frequency_text).value_or(0.0));
    m.mode = form.mode;
    m.is_data = form.is_data;
    m.filter = form.filter;
    m.preamp = form.preamp;
    return m;
}

void capture_into_form(MemoryForm& form, std::uint64_t frequency, comm::OperatingMode mode, bool is_data,
                       std::uint8_t filter, std::uint8_t preamp) {
    // Only the radio's state is copied; category, name and editing_id stay, so capturing while
    // editing still updates the same record.
    form.frequency_text = format_mhz6(frequency);
    form.mode = mode;
    form.is_data = is_data;
    form.filter = filter;
    form.preamp = preamp;
}

void start_editing(MemoryForm& form, const database::Memory& memory) {
    form.editing_id = memory.id;
    form.category = memory.category;
    form.name = memory.name;
    form.frequency_text = format_mhz6(memory.frequency);
    form.mode = memory.mode;
    form.is_data = memory.is_data;
    form.filter = memory.filter;
    form.preamp = memory.preamp;
}

void clear_entry(MemoryForm& form) {
    // Ending the edit here makes the next confirm add a new record rather than overwrite the last
    // one.
    form.editing_id.reset();
    form.name.clear();
    form.frequency_text.clear();
}

std::vector<std::string> distinct_categories(const std::vector<database::Memory>& memories) {
    std::vector<std::string> out;
    out.reserve(memories.size());
    for (const database::Memory& m : memories) out.push_back(m.category);
    // Sorting brings equal categories together, which std::unique needs because it removes only
    // adjacent duplicates; an empty list gives an empty result.
    std::sort(out.begin(), out.end());  // std::string compares bytes as unsigned char
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace veltrana::app

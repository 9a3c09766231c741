#pragma once
// Frequency memories: the record, its row encoding, the built-in set that fills
// an empty table, and the statements that read and change the table.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comm/radio_messages.hpp"
#include "database/database.hpp"
#include "database/sqlite.hpp"

namespace veltrana::database {

struct Memory {
    std::int32_t id = 0;
    std::string category;  // as typed, not trimmed; also the list heading
    std::string name;
    std::uint64_t frequency = 0;  // Hz
    comm::OperatingMode mode = comm::OperatingMode::Am;
    bool is_data = false;
    std::uint8_t filter = 1;  // FIL1..FIL3
    std::uint8_t preamp = 0;  // OFF, AMP1, AMP2
    bool operator==(const Memory&) const = default;
};

// The 23 rows that fill an empty memories table, in insertion order (ids unset).
std::span<const Memory> builtin_memories();

// Decodes the current row of a statement whose columns are
// id, category, name, frequency, mode, is_data, filter, preamp;
// nullopt for a row that is left out of the list.
std::optional<Memory> decode_memory_row(const Statement& row);

// Asserts the schema, seeds an empty table and reads every memory, sorted by
// category bytes then frequency; or the error that kept the table from being
// read (an empty list would look like an empty table).
Result<std::vector<Memory>> read_memories(const std::filesystem::path& db);
// The same list, empty when the database cannot be read.
std::vector<Memory> load_memories(const std::filesystem::path& db);

// Each opens its own connection and runs one statement, waiting at most
// `busy_timeout_ms` for another connection's lock.
// insert_memory ignores memory.id; update_memory changes the row memory.id.
Status insert_memory(const std::filesystem::path& db, const Memory& memory, int busy_timeout_ms = kBusyTimeoutMs);
Status update_memory(const std::filesystem::path& db, const Memory& memory, int busy_timeout_ms = kBusyTimeoutMs);
Status delete_memory(const std::filesystem::path& db, std::int32_t id, int busy_timeout_ms = kBusyTimeoutMs);

}  // namespace veltrana::database

/*
 * Keeps the user's frequency memories in the memories table of a SQLite file. read_memories opens
 * the file, checks the schema and seeds the 23 built-in rows when the table is empty. It then
 * reads every row through decode_memory_row, which drops malformed rows and fills defaults for
 * out-of-range settings. insert_memory, update_memory and delete_memory each open their own
 * connection with the caller's busy timeout and run one statement. memory_values gives the one
 * column order that the insert and update share.
 */
#include "database/memories.hpp"

#include <array>
#include <limits>

#include "database/database.hpp"

namespace veltrana::database {

namespace {

using comm::OperatingMode;

constexpr const char* kUrgence = "🔴 URGENCE & SÉCURITÉ HF";
constexpr const char* kHoraires = "⏰ SIGNAUX HORAIRES";
constexpr const char* kAviation = "✈️ AVIATION & VOLMET";
constexpr const char* kSwl = "📻 RADIODIFFUSION (SWL)";

// Seeds get id 0, is_data false and filter 1. The database assigns their real id on insert.
Memory seed(const char* category, const char* name, std::uint64_t hz, OperatingMode mode, std::uint8_t preamp) {
    return Memory{0, category, name, hz, mode, false, 1, preamp};
}

// A function-local static builds the rows once, on first use. The span from builtin_memories
// refers to this storage for the rest of the run.
const std::array<Memory, 23>& seeds() {
    static const std::array<Memory, 23> rows = {
        seed(kUrgence, "Détresse Marine (Fréq d'appel mondiale)", 2182000, OperatingMode::Usb, 1),
        seed(kUrgence, "ASN / GMDSS d'urgence mondiale", 8414500, OperatingMode::Usb, 1),
        seed(kUrgence, "Secours Inter-Marine National", 4125000, OperatingMode::Usb, 1),
        seed(kHoraires, "WWV Colorado USA (Standard)", 10000000, OperatingMode::Am, 0),
        seed(kHoraires, "WWV Colorado USA (Alternatif)", 5000000, OperatingMode::Am, 0),
        seed(kHoraires, "WWV Colorado USA (DX)", 15000000, OperatingMode::Am, 0),
        seed(kHoraires, "CHU Canada (Heure Française HF)", 7850000, OperatingMode::Am, 0),
        seed(kHoraires, "CHU Canada (Standard)", 3330000, OperatingMode::Am, 0),
        seed(kHoraires, "RWM Moscou Russie", 4996000, OperatingMode::Am, 0),
        seed(kHoraires, "RWM Moscou Russie (DX)", 14996000, OperatingMode::Am, 0),
        seed(kAviation, "Shannon Volmet Irlande (Météo Atlantique)", 5505000, OperatingMode::Usb, 0),
        seed(kAviation, "Shannon Volmet (DX)", 8957000, OperatingMode::Usb, 0),
        seed(kAviation, "RAF Militaire Volmet Royaume-Uni", 5450000, OperatingMode::Usb, 0),
        seed(kAviation, "Gander Volmet Canada", 6604000, OperatingMode::Usb, 0),
        seed(kAviation, "Aviation Civile Vol transatlantique", 3476000, OperatingMode::Usb, 0),
        seed(kSwl, "Channel 292 Allemagne (Musique/DX)", 6070000, OperatingMode::Am, 0),
        seed(kSwl, "Radio Caroline UK (Bateau Pirate)", 3985000, OperatingMode::Am, 0),
        seed(kSwl, "Radio Taiwan International (FR)", 11995000, OperatingMode::Am, 0),
        seed(kSwl, "Radio Chine Internationale (Europe)", 13645000, OperatingMode::Am, 0),
        seed(kSwl, "RFI Afrique (Ondes courtes)", 15300000, OperatingMode::Am, 0),
        seed(kSwl, "Radio Slovaquie Internationale", 6005000, OperatingMode::Am, 0),
        seed(kSwl, "The Mighty KBC (Musique rétro/Ondes courtes)", 5960000, OperatingMode::Am, 0),
        seed(kSwl, "Voice of America (Grandes ondes/SW)", 9900000, OperatingMode::Am, 0),
    };
    return rows;
}

constexpr const char* kInsert =
    "INSERT INTO memories (category, name, frequency, mode, is_data, filter, preamp) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* kUpdate =
    "UPDATE memories SET category = ?1, name = ?2, frequency = ?3, mode = ?4, is_data = ?5, "
    "filter = ?6, preamp = ?7 WHERE id = ?8";
constexpr const char* kSelect =
    "SELECT id, category, name, frequency, mode, is_data, filter, preamp FROM memories "
    "ORDER BY category ASC, frequency ASC";

constexpr std::uint64_t kLargestSigned = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The values follow placeholders ?1..?7 of kInsert and kUpdate. update_memory appends the id as
// ?8.
std::optional<std::vector<SqlValue>> memory_values(const Memory& m) {
    // SQLite integers are signed; a larger frequency is refused rather than wrapped.
    if (m.frequency > kLargestSigned) return std::nullopt;
    return std::vector<SqlValue>{m.category,
                                 m.name,
                                 static_cast<std::int64_t>(m.frequency),
                                 comm::mode_text(m.mode),
                                 m.is_data ? 1 : 0,
                                 int{m.filter},
                                 int{m.preamp}};
}

constexpr const char* kFrequencyTooLarge = "frequency does not fit a signed 64-bit integer";

// Opens a fresh connection for each call. A failed open or prepare returns that status, and the
// statement is never run.
Status run(const std::filesystem::path& db, const char* sql, const std::vector<SqlValue>& values, int busy_timeout_ms) {
    auto connection = open_database(db, busy_timeout_ms);
    if (!connection.ok()) return connection.status();
    auto statement = connection.value().prepare(sql);
    if (!statement.ok()) return statement.status();
    return statement.value().execute(values);
}

// Only an integer from 0 to 255 is accepted. A text value, a negative number or 300 gives nullopt,
// and the caller falls back to its default.
std::optional<std::uint8_t> small_integer(const Statement& row, int column) {
    if (row.column_type(column) != ColumnType::Integer) return std::nullopt;
    const std::int64_t v = row.column_int64(column);
    if (v < 0 || v > 255) return std::nullopt;
    return static_cast<std::uint8_t>(v);
}

}  // namespace

std::span<const Memory> builtin_memories() { return seeds(); }

// Returns nullopt when the id is not an integer that fits int32, when category, name or mode
// yields no text, or when the frequency is not a non-negative integer. Other columns fall back
// instead of rejecting the row.
std::optional<Memory> decode_memory_row(const Statement& row) {
    if (row.column_type(0) != ColumnType::Integer) return std::nullopt;
    const std::int64_t id = row.column_int64(0);
    if (id < std::numeric_limits<std::int32_t>::min() || id > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    auto category = row.column_text(1);
    auto name = row.column_text(2);
    if (!category || !name) return std::nullopt;
    if (row.column_type(3) != ColumnType::Integer || row.column_int64(3) < 0) return std::nullopt;
    auto mode = row.column_text(4);
    if (!mode) return std::nullopt;

    Memory m;
    m.id = static_cast<std::int32_t>(id);
    m.category = std::move(*category);
    m.name = std::move(*name);
    m.frequency = static_cast<std::uint64_t>(row.column_int64(3));
    // An unrecognised mode text becomes Am, not a rejection.
    m.mode = comm::mode_from_text(*mode).value_or(comm::OperatingMode::Am);
    // Only the integer 1 counts as data. The integer 2 or the text "1" both give false.
    m.is_data = row.column_type(5) == ColumnType::Integer && row.column_int64(5) == 1;
    m.filter = small_integer(row, 6).value_or(1);
    m.preamp = small_integer(row, 7).value_or(0);
    return m;
}

Result<std::vector<Memory>> read_memories(const std::filesystem::path& db) {
    using Read = Result<std::vector<Memory>>;
    auto opened = open_database(db);
    if (!opened.ok()) return Read::failure(opened.status());
    Connection& c = opened.value();
    // A schema check that fails stops the read before any seeding or select.
    if (Status s = assert_schema(c); !s.ok()) return Read::failure(std::move(s));

    bool empty = false;
    {
        auto count = c.prepare("SELECT COUNT(*) FROM memories");
        if (!count.ok()) return Read::failure(count.status());
        // Only a count read as 0 seeds: a count that cannot be read may hide a
        // full table, which would get the built-in rows a second time.
        Statement& st = count.value();
        // A failed step, a NULL or a non-integer count all leave empty false.
        empty = st.step() == StepResult::Row && st.column_type(0) == ColumnType::Integer && st.column_int64(0) == 0;
    }
    if (empty) {
        if (auto insert = c.prepare(kInsert); insert.ok()) {
            // Each seed insert's status is ignored, so a failed row is simply missing from the
            // list. The dereference holds because every seed frequency is below the signed 64-bit
            // limit.
            for (const Memory& m : seeds()) (void)insert.value().execute(*memory_values(m));
        }
    }

    std::vector<Memory> list;
    auto select = c.prepare(kSelect);
    if (!select.ok()) return Read::failure(select.status());
    for (;;) {
        switch (select.value().step()) {
            case StepResult::Row:
                // A row that fails to decode is dropped and the read goes on.
                if (auto m = decode_memory_row(select.value())) list.push_back(std::move(*m));
                continue;
            case StepResult::Done: return list;
            // A step error discards the rows read so far and returns the statement's error and
            // code.
            case StepResult::Error: return Read::failure(select.value().last_error(), select.value().last_error_code());
        }
    }
}

std::vector<Memory> load_memories(const std::filesystem::path& db) {
    auto read = read_memories(db);
    // Any failure gives an empty list, so callers cannot tell it from a table with no rows.
    return read.ok() ? std::move(read.value()) : std::vector<Memory>{};
}

Status insert_memory(const std::filesystem::path& db, const Memory& memory, int busy_timeout_ms) {
    auto values = memory_values(memory);
    // A frequency above the signed 64-bit range is refused before any connection is opened.
    if (!values) return Status::failure(kFrequencyTooLarge);
    return run(db, kInsert, *values, busy_timeout_ms);
}

Status update_memory(const std::filesystem::path& db, const Memory& memory, int busy_timeout_ms) {
    auto values = memory_values(memory);
    if (!values) return Status::failure(kFrequencyTooLarge);
    // The id goes last because kUpdate binds it as ?8 in its WHERE clause.
    values->emplace_back(std::int64_t{memory.id});
    return run(db, kUpdate, *values, busy_timeout_ms);
}

Status delete_memory(const std::filesystem::path& db, std::int32_t id, int busy_timeout_ms) {
    return run(db, "DELETE FROM memories WHERE id = ?1", {std::int64_t{id}}, busy_timeout_ms);
}

}  // namespace veltrana::database

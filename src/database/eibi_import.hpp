#pragma once
// The EiBi season file into the eibi table: the text decoding of the body and
// the import, which replaces the table in one transaction.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace veltrana::database {

// The body as UTF-8 text: each line kept as is when it is valid UTF-8, otherwise
// read as Windows-1252 (the publisher's files are Latin-1, and edited copies mix both).
std::string decode_season_bytes(std::span<const unsigned char> bytes);

struct SeasonImport {
    // WriteFailed: the database refused the rows (locked, read-only, not a database);
    // NothingAccepted: the body had lines and none was a schedule row (an HTML page).
    // Stopped: the stop flag ended it. All three leave the table as it was.
    enum class Outcome { Stored, OpenFailed, BeginFailed, WriteFailed, NothingAccepted, CommitFailed, Stopped };
    Outcome outcome = Outcome::Stored;
    std::uint32_t stations = 0;  // rows attempted, failed inserts included
};

// Replaces the eibi table with the rows of a season file in one transaction.
// Header ("kHz..."), blank, short (< 7 parts) and non-numeric lines are skipped.
// When `stop` turns true the import ends within a few hundred lines, rolled back.
SeasonImport import_season(const std::filesystem::path& db, std::string_view text,
                           const std::atomic<bool>* stop = nullptr);

// The final status text of an import: success with the count, or the error.
std::string season_import_text(const SeasonImport& result);

}  // namespace veltrana::database

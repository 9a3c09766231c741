#pragma once
// The key/value settings table: read as a whole, written as a whole.
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "database/database.hpp"
#include "database/sqlite.hpp"

namespace veltrana::database {

using SettingsMap = std::map<std::string, std::string>;
using SettingsPairs = std::vector<std::pair<std::string, std::string>>;

// Every row whose key and value are both text; empty when the database cannot be read.
SettingsMap load_settings(const std::filesystem::path& db);

// The same rows, or the error that kept the table from being read (a backup
// must not be replaced by an empty one).
Result<SettingsMap> read_settings(const std::filesystem::path& db);

// Upserts every pair in list order inside one transaction; the first failure
// rolls everything back. Rows of other keys are left alone. A lock held by
// another connection is waited for `busy_timeout_ms` at most.
Status save_settings(const std::filesystem::path& db, const SettingsPairs& pairs, int busy_timeout_ms = kBusyTimeoutMs);

}  // namespace veltrana::database

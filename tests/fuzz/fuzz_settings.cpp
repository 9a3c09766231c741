// libFuzzer target: stored settings texts into typed values. Whatever the table
// holds, the values read stay within their rules, save to every key in order,
// and read back to what was saved; every number text reads back from its own
// formatting; a settings import takes exactly what its keys say.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "database/csv_backup.hpp"
#include "database/stored_settings.hpp"
#include "database/value_text.hpp"
#include "fuzz/fuzz_check.hpp"

using namespace veltrana::database;

namespace {

const std::vector<std::string>& known_keys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        for (const auto& [key, value] : settings_to_pairs(StoredSettings{})) out.push_back(key);
        return out;
    }();
    return keys;
}

SettingsMap map_of(const SettingsPairs& pairs) { return SettingsMap(pairs.begin(), pairs.end()); }

void check_number_texts(const std::string& text) {
    if (const auto f = parse_f32(text)) {
        const auto again = parse_f32(format_f32(*f));
        FUZZ_CHECK(again.has_value());
        if (std::isnan(*f)) {
            FUZZ_CHECK(std::isnan(*again));
        } else {
            FUZZ_CHECK(std::memcmp(&*again, &*f, sizeof(float)) == 0);  // -0 stays -0
        }
    }
    FUZZ_CHECK(parse_f64(text).has_value() == parse_f32(text).has_value());
    if (const auto v = parse_u64(text)) {
        FUZZ_CHECK(parse_u64(std::to_string(*v)) == v);
        if (const auto small = parse_u8(text)) FUZZ_CHECK(*small == *v);
        else FUZZ_CHECK(*v > 255);
    }
    if (const auto v = parse_i64(text)) FUZZ_CHECK(parse_i64(std::to_string(*v)) == v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto& keys = known_keys();
    FUZZ_CHECK(keys.size() == kSettingsKeyCount);
    const std::string provisional_port = in.ConsumeRandomLengthString(16);
    SettingsMap map;
    while (in.remaining_bytes() > 0) {
        // Mostly the program's own keys; now and then one it does not know.
        const std::size_t pick = in.ConsumeIntegralInRange<std::size_t>(0, keys.size());
        std::string key = pick < keys.size() ? keys[pick] : in.ConsumeRandomLengthString(24);
        std::string value = in.ConsumeRandomLengthString(48);
        check_number_texts(value);
        map[std::move(key)] = std::move(value);
    }

    const StoredSettings settings = settings_from_map(map, provisional_port);
    FUZZ_CHECK(settings.scope_waterfall_width >= 1 && settings.scope_waterfall_width <= kMaxWaterfallWidth);
    FUZZ_CHECK(settings.scope_waterfall_height >= 1 && settings.scope_waterfall_height <= kMaxWaterfallHeight);
    FUZZ_CHECK(static_cast<std::size_t>(settings.theme) < kThemeCount);
    for (const auto& slot : settings.call_slots) {
        FUZZ_CHECK(std::isfinite(slot.duration) && slot.duration > 0);
        FUZZ_CHECK(std::isfinite(slot.interval) && slot.interval > 0);
    }
    if (!map.contains("port_name")) FUZZ_CHECK(settings.port_name == provisional_port);

    const SettingsPairs saved = settings_to_pairs(settings);
    FUZZ_CHECK(saved.size() == kSettingsKeyCount);
    for (std::size_t i = 0; i < saved.size(); ++i) FUZZ_CHECK(saved[i].first == keys[i]);
    // What was saved reads back to itself, whatever the start-up port.
    FUZZ_CHECK(settings_to_pairs(settings_from_map(map_of(saved), "COM9")) == saved);

    const ImportedSettings applied = settings_to_apply(map);
    FUZZ_CHECK(applied.port_name.has_value() == map.contains("port_name"));
    if (const auto it = map.find("tx_lock"); it != map.end()) FUZZ_CHECK(applied.tx_lock == (it->second == "1"));
    if (const auto it = map.find("baud_rate"); it != map.end()) FUZZ_CHECK(applied.baud_rate == parse_u32(it->second));
    return 0;
}

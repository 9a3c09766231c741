/*
 * Converts between StoredSettings and the flat key/value pairs of the settings table. One
 * template, visit_keys, walks every key in save order and hands each key and its field to a
 * visitor. Reader fills a StoredSettings from a SettingsMap, checking each text and keeping the
 * field's current value when the key is absent. Writer appends each field as text to a
 * SettingsPairs. The walk's order matters when reading: the current-VFO keys land in VFO A,
 * per_vfo_defaults copies A into B, and the per-VFO keys read afterwards override both.
 */
#include "database/stored_settings.hpp"

#include <cmath>

#include "comm/cw_text.hpp"
#include "database/value_text.hpp"

namespace veltrana::database {

namespace {

// Used only when a baud_rate text is present but unreadable; an absent key takes the model's rate
// instead.
constexpr std::uint32_t kDefaultBaud = 115200;
// The waterfall fallbacks replace a stored size that is 0, above its maximum or unreadable; an
// absent key keeps the field's prior value.
constexpr std::size_t kDefaultWaterfallWidth = 475;
constexpr std::size_t kDefaultWaterfallHeight = 100;
// Keyer slot periods that replace a parsed value that is zero, negative or not finite.
constexpr float kDefaultDuration = 5;
constexpr float kDefaultInterval = 10;
// These ports replace a present value that is 0, above 65535 or unreadable.
constexpr std::uint16_t kDefaultRigctldPort = 4532;
constexpr std::uint16_t kDefaultNetworkPort = 50001;
// Window geometry becomes whole pixels of the platform: anything beyond this
// (or not finite) would overflow the conversion.
constexpr float kGeometryLimit = 100'000;
// The highest cw_serial that reads back as stored; anything larger becomes 1.
constexpr std::uint32_t kMaxCwSerial = 9999;

// Walks every key in save order, handing each to the visitor with its field.
// Reading and writing share this walk, so the two can never disagree on a key.
template <class S, class V>
void visit_keys(S& s, V& v) {
    // The model comes first because baud_rate and civ_address below take the model just read to
    // pick their defaults.
    v.model("selected_radio", s.selected_radio);
    v.theme("selected_theme", s.theme);
    v.text("port_name", s.port_name);
    v.baud("baud_rate", s.baud_rate, s.selected_radio);
    // The current VFO's keys: written from the active VFO; read before `active_vfo`,
    // so into VFO A, as the default of both VFOs' own keys below.
    v.u64("frequency", s.vfo().frequency);
    v.mode("mode", s.vfo().mode);
    v.u8("filter", s.vfo().filter);
    v.boolean("is_data_mode", s.vfo().is_data_mode);
    v.u64("vfo_step", s.vfo_step);
    // Visits only the value-table rows of the Gains group, in table order; the AfterScope group is
    // visited further down.
    v.values(s.values, comm::ValueGroup::Gains);
    // The scope's visibility flag sits here among the scope keys, and the loop over the other
    // windows skips it.
    v.boolean(std::string(window_traits(WindowId::Scope).visibility_key), s.shows(WindowId::Scope));
    v.boolean("scope_enabled", s.scope_enabled);
    v.u32("scope_span", s.scope_span);
    v.f32("scope_waterfall_offset", s.scope_waterfall_offset);
    v.f32("scope_waterfall_gain", s.scope_waterfall_gain);
    v.u8("scope_waterfall_palette", s.scope_waterfall_palette);
    // A stored width of 0 is refused and becomes kDefaultWaterfallWidth (475); so is one above
    // kMaxWaterfallWidth.
    v.bounded("scope_waterfall_width", s.scope_waterfall_width, kMaxWaterfallWidth, kDefaultWaterfallWidth);
    v.bounded("scope_waterfall_height", s.scope_waterfall_height, kMaxWaterfallHeight, kDefaultWaterfallHeight);
    // The scope's flag sits with the scope keys above.
    for (auto id : kStoredWindows) {
        const auto& w = window_traits(id);
        if (!w.visibility_key.empty() && id != WindowId::Scope) v.boolean(std::string(w.visibility_key), s.shows(id));
    }
    // Sizes for every window come first and positions follow in a second loop, so all width and
    // height keys precede all x and y keys in save order.
    for (auto id : kStoredWindows) {
        const auto& w = window_traits(id);
        const std::string prefix(w.prefix);
        v.window_size(prefix + "_window_width", s.window(id).width, w.layout.width);
        v.window_size(prefix + "_window_height", s.window(id).height, w.layout.height);
    }
    for (auto id : kStoredWindows) {
        const auto& w = window_traits(id);
        const std::string prefix(w.prefix);
        v.window_position(prefix + "_window_x", s.window(id).x, w.layout.x);
        v.window_position(prefix + "_window_y", s.window(id).y, w.layout.y);
    }
    v.boolean("tx_lock", s.tx_lock);
    v.values(s.values, comm::ValueGroup::AfterScope);
    // Read after the current-VFO keys, so those stayed in VFO A whichever VFO was stored as
    // active.
    v.active_vfo("active_vfo", s.active_vfo);
    v.boolean("split_active", s.split_active);
    // Copies VFO A into B on read only, so a file holding just the current-VFO keys gives both
    // VFOs the same values.
    v.per_vfo_defaults(s);
    v.u64("frequency_a", s.vfos[0].frequency);
    v.u64("frequency_b", s.vfos[1].frequency);
    v.mode("mode_a", s.vfos[0].mode);
    v.mode("mode_b", s.vfos[1].mode);
    v.u8("filter_a", s.vfos[0].filter);
    v.u8("filter_b", s.vfos[1].filter);
    v.boolean("is_data_mode_a", s.vfos[0].is_data_mode);
    v.boolean("is_data_mode_b", s.vfos[1].is_data_mode);
    // Keys count from 0: slot 2 uses keyer_label_2, while its default label reads #3.
    for (std::size_t n = 0; n < kCallSlotCount; ++n) {
        const std::string number = std::to_string(n);
        auto& slot = s.call_slots[n];
        v.text("keyer_label_" + number, slot.label);
        v.seconds("keyer_duration_" + number, slot.duration, kDefaultDuration);
        v.seconds("keyer_interval_" + number, slot.interval, kDefaultInterval);
        v.boolean("keyer_datamode_" + number, slot.data_mode);
        v.text("keyer_mp3path_" + number, slot.mp3_path);
    }
    v.text("keyer_chosen_device", s.keyer_chosen_device);
    v.text("proxy_port_name", s.proxy_port_name);
    v.boolean("rigctld_enabled", s.rigctld_enabled);
    v.port("rigctld_port", s.rigctld_port, kDefaultRigctldPort);
    v.limited("tx_timeout_seconds", s.tx_timeout_seconds, kMaxTxTimeoutSeconds, kDefaultTxTimeoutSeconds);
    v.link_type("link_type", s.link_type);
    v.text("network_host", s.network_host);
    v.port("network_port", s.network_port, kDefaultNetworkPort);
    v.text("network_user", s.network_user);
    // Latency runs 0..1000 ms with 150 as the fallback; volume runs 0..100 with 80; the codec runs
    // 0..2 with 0.
    v.limited("network_audio_latency_ms", s.network_audio_latency_ms, 1000, 150);
    v.text("network_audio_output", s.network_audio_output);
    v.text("network_audio_input", s.network_audio_input);
    v.between("network_audio_volume", s.network_audio_volume, 0, 100, 80);
    v.boolean("network_audio_muted", s.network_audio_muted);
    v.between("network_audio_codec", s.network_audio_codec, 0, 2, 0);
    v.boolean("cluster_enabled", s.cluster_enabled);
    v.text("cluster_host", s.cluster_host);
    v.port("cluster_port", s.cluster_port, kDefaultClusterPort);
    v.text("cluster_callsign", s.cluster_callsign);
    v.limited("cluster_max_age_minutes", s.cluster_max_age_minutes, kMaxSpotAgeMinutes, kDefaultSpotAgeMinutes);
    v.boolean("cluster_band_only", s.cluster_band_only);
    v.u8("cluster_mode", s.cluster_mode);
    // Visited after selected_radio, so the Reader can fall back to the address of the model just
    // read.
    v.civ_address("civ_address", s.civ_address, s.selected_radio);
    for (std::size_t n = 0; n < kCwMemoryCount; ++n) v.text("cw_memory_" + std::to_string(n), s.cw_memories[n]);
    v.text("cw_my_call", s.cw_my_call);
    // The serial counter runs 0..9999, and any other value restores 1.
    v.limited("cw_serial", s.cw_serial, kMaxCwSerial, 1);
    v.between("cw_speed", s.cw_speed, comm::kMinKeySpeed, comm::kMaxKeySpeed, kDefaultKeySpeed);
    v.between("cw_break_in", s.cw_break_in, 0, 2, 1);
    v.boolean("cw_send_as_typed", s.cw_send_as_typed);
    v.boolean("server_enabled", s.server_enabled);
    v.text("server_bind_address", s.server_bind_address);
    v.port("server_control_port", s.server_control_port, 50001);
    // A value of 0 stands for the port after the previous one; Reader::next_port keeps 0 as valid.
    v.next_port("server_civ_port", s.server_civ_port);
    v.next_port("server_audio_port", s.server_audio_port);
    v.text("server_audio_input", s.server_audio_input);
    v.text("server_audio_output", s.server_audio_output);
}

// Each field starts at its default; a present, valid value replaces it.
class Reader {
public:
    // Holds a reference, so the map must outlive the Reader; settings_from_map keeps both in one
    // scope.
    explicit Reader(const SettingsMap& map) : map_(map) {}

    void model(const std::string& key, comm::RadioModel& field) {
        if (auto t = find(key)) field = parse_radio_model(*t);
    }
    void theme(const std::string& key, ThemeId& field) {
        if (auto t = find(key)) field = static_cast<ThemeId>(parse_theme(*t));
    }
    void text(const std::string& key, std::string& field) {
        if (auto t = find(key)) field = *t;
    }
    // "serial" or "network"; anything else is the serial link.
    void link_type(const std::string& key, std::string& field) {
        // Any other text, including case variants such as "Network", becomes "serial".
        if (auto t = find(key)) field = *t == "network" ? "network" : "serial";
    }
    // An absent rate follows the model; an unreadable one is the common default.
    void baud(const std::string& key, std::uint32_t& field, comm::RadioModel model) {
        auto t = find(key);
        if (!t) {
            field = comm::model_info(model).default_baud;
        } else {
            field = parse_u32(*t).value_or(kDefaultBaud);
        }
    }
    // These number keys ignore unparsable text and leave the field unchanged, whereas bounded,
    // port and limited replace it with a fallback.
    void u64(const std::string& key, std::uint64_t& field) { number(key, field, parse_u64); }
    void u32(const std::string& key, std::uint32_t& field) { number(key, field, parse_u32); }
    void u8(const std::string& key, std::uint8_t& field) { number(key, field, parse_u8); }
    void f32(const std::string& key, float& field) { number(key, field, parse_f32); }
    void boolean(const std::string& key, bool& field) {
        if (auto t = find(key)) field = parse_bool(*t);
    }
    // A present text that is no mode reads as USB, even where the default differs.
    void mode(const std::string& key, std::uint8_t& field) {
        if (auto t = find(key)) field = static_cast<std::uint8_t>(parse_mode(*t));
    }
    // Sizes the waterfall texture and history file, so wild values fall back.
    void bounded(const std::string& key, std::size_t& field, std::size_t max, std::size_t fallback) {
        auto t = find(key);
        if (!t) return;
        auto v = parse_u64(*t);
        // A stored "0", or one past max, yields the fallback; anything in 1..max is kept.
        field = v && *v >= 1 && *v <= max ? static_cast<std::size_t>(*v) : fallback;
    }
    void active_vfo(const std::string& key, bool& field) {
        // Any nonzero byte selects VFO B; unparsable text selects A.
        if (auto t = find(key)) field = parse_u8(*t).value_or(0) != 0;
    }
    // A TCP port: 0 and anything past 65535 fall back.
    void port(const std::string& key, std::uint16_t& field, std::uint16_t fallback) {
        auto t = find(key);
        if (!t) return;
        auto v = parse_u32(*t);
        // For example, "70000" and "0" both give the fallback, while "4532" is kept.
        field = v && *v >= 1 && *v <= 65535 ? static_cast<std::uint16_t>(*v) : fallback;
    }
    // A port, or 0 for the one after the previous port; anything else is 0.
    void next_port(const std::string& key, std::uint16_t& field) {
        auto t = find(key);
        if (!t) return;
        auto v = parse_u32(*t);
        // Here 0 is valid and kept; "70000" or unparsable text also becomes 0, which means the
        // next port.
        field = v && *v <= 65535 ? static_cast<std::uint16_t>(*v) : 0;
    }
    // 0 up to `highest`; anything else is the default.
    void limited(const std::string& key, std::uint32_t& field, std::uint32_t highest, std::uint32_t fallback) {
        auto t = find(key);
        if (!t) return;
        auto v = parse_u32(*t);
        // Unlike port, 0 is in range: with highest 1000, "0" reads as 0 and "1001" as the
        // fallback.
        field = v && *v <= highest ? *v : fallback;
    }
    // The loop cannot run a period that is negative, zero or not finite.
    void seconds(const std::string& key, float& field, float fallback) {
        auto t = find(key);
        if (!t) return;
        // Unparsable text leaves the field as it was; only a parsed value that is zero, negative,
        // infinite or NaN takes the fallback.
        if (auto v = parse_f32(*t)) field = std::isfinite(*v) && *v > 0 ? *v : fallback;
    }
    void window_size(const std::string& key, float& field, float fallback) {
        auto t = find(key);
        if (!t) return;
        // Sizes must lie in (0, 100000]; positions below accept negative values down to -100000.
        if (auto v = parse_f32(*t)) field = std::isfinite(*v) && *v > 0 && *v <= kGeometryLimit ? *v : fallback;
    }
    void window_position(const std::string& key, float& field, float fallback) {
        auto t = find(key);
        if (!t) return;
        if (auto v = parse_f32(*t)) field = std::isfinite(*v) && std::fabs(*v) <= kGeometryLimit ? *v : fallback;
    }
    // A value out of the model's reach still reads: the push leaves out what the model refuses.
    void values(comm::ValueSet& set, comm::ValueGroup group) {
        for (const auto& row : comm::value_table()) {
            if (!row.stored() || row.group != group) continue;
            const std::string key(row.settings_key);
            // Switch and attenuator values are stored as booleans. An attenuator at 12 is saved as
            // true and reads back as 1, and an absent key also turns a nonzero value into 1.
            if (row.encoding == comm::ValueEncoding::Switch || row.encoding == comm::ValueEncoding::Attenuator) {
                bool on = set[row.id] != 0;
                boolean(key, on);
                set[row.id] = on ? 1 : 0;
            } else {
                // An unparsable text leaves the byte as it was.
                u8(key, set[row.id]);
            }
        }
    }
    // An absent address follows the model; one no radio can have is the model's too.
    void civ_address(const std::string& key, std::uint8_t& field, comm::RadioModel model) {
        // Starts from the model's address on every read, so the field's prior contents never
        // survive. A stored 0x00, or anything above 0xDF, also leaves the model's address.
        field = comm::model_info(model).address;
        auto t = find(key);
        if (!t) return;
        auto v = parse_u8(*t);
        if (v && *v >= 0x01 && *v <= 0xDF) field = *v;
    }
    void between(const std::string& key, std::uint8_t& field, std::uint8_t lowest, std::uint8_t highest,
                 std::uint8_t fallback) {
        auto t = find(key);
        if (!t) return;
        auto v = parse_u8(*t);
        // A value outside lowest..highest, or unparsable text, takes the fallback; an absent key
        // keeps the field.
        field = v && *v >= lowest && *v <= highest ? *v : fallback;
    }
    // The current VFO's keys went into VFO A (none was active yet); `active_vfo`,
    // read since, must not move them.
    void per_vfo_defaults(StoredSettings& s) { s.vfos[1] = s.vfos[0]; }

private:
    // Returns a pointer into the map, or null for an absent key; an empty string still counts as
    // present.
    const std::string* find(const std::string& key) const {
        auto it = map_.find(key);
        return it == map_.end() ? nullptr : &it->second;
    }
    // Shared by u64, u32, u8 and f32: it assigns only when the key exists and the parser returns a
    // value.
    template <class T, class Parse>
    void number(const std::string& key, T& field, Parse parse) {
        if (auto t = find(key)) {
            if (auto v = parse(*t)) field = *v;
        }
    }

    const SettingsMap& map_;
};

// Appends exactly one pair per visited key, so the pairs follow visit_keys in number and order.
// The limits, fallbacks and model it receives exist for the shared call shape and are ignored.
class Writer {
public:
    explicit Writer(SettingsPairs& out) : out_(out) {}

    void model(const std::string& key, comm::RadioModel v) { put(key, comm::model_info(v).settings_text); }
    void theme(const std::string& key, ThemeId v) { put(key, theme_text(static_cast<std::uint8_t>(v))); }
    void text(const std::string& key, const std::string& v) { put(key, v); }
    void link_type(const std::string& key, const std::string& v) { put(key, v); }
    // The rate is written as held, so even a rate equal to the model's default is saved
    // explicitly.
    void baud(const std::string& key, std::uint32_t v, comm::RadioModel) { put(key, std::to_string(v)); }
    void u64(const std::string& key, std::uint64_t v) { put(key, std::to_string(v)); }
    void u32(const std::string& key, std::uint32_t v) { put(key, std::to_string(v)); }
    void u8(const std::string& key, std::uint8_t v) { put(key, std::to_string(v)); }
    void f32(const std::string& key, float v) { put(key, format_f32(v)); }
    void boolean(const std::string& key, bool v) { put(key, bool_text(v)); }
    // A byte that is no mode is written as USB.
    void mode(const std::string& key, std::uint8_t v) {
        put(key, comm::mode_text(comm::mode_from_byte(v).value_or(comm::OperatingMode::Usb)));
    }
    void bounded(const std::string& key, std::size_t v, std::size_t, std::size_t) { put(key, std::to_string(v)); }
    // Written as "1" or "0", which Reader::active_vfo parses back as a byte.
    void active_vfo(const std::string& key, bool vfo_b) { put(key, vfo_b ? "1" : "0"); }
    void port(const std::string& key, std::uint16_t v, std::uint16_t) { put(key, std::to_string(v)); }
    void next_port(const std::string& key, std::uint16_t v) { put(key, std::to_string(v)); }
    void limited(const std::string& key, std::uint32_t v, std::uint32_t, std::uint32_t) { put(key, std::to_string(v)); }
    void seconds(const std::string& key, float v, float) { put(key, format_f32(v)); }
    void window_size(const std::string& key, float v, float) { put(key, format_f32(v)); }
    void window_position(const std::string& key, float v, float) { put(key, format_f32(v)); }
    // Writes no key: copying VFO A into B happens only when reading.
    void per_vfo_defaults(const StoredSettings&) {}
    void values(const comm::ValueSet& set, comm::ValueGroup group) {
        for (const auto& row : comm::value_table()) {
            if (!row.stored() || row.group != group) continue;
            const std::string key(row.settings_key);
            if (row.encoding == comm::ValueEncoding::Switch || row.encoding == comm::ValueEncoding::Attenuator) {
                // Writes the value as on or off, which is why a multi-step attenuator level is not
                // kept.
                boolean(key, set[row.id] != 0);
            } else {
                u8(key, set[row.id]);
            }
        }
    }
    void civ_address(const std::string& key, std::uint8_t v, comm::RadioModel) { put(key, std::to_string(v)); }
    void between(const std::string& key, std::uint8_t v, std::uint8_t, std::uint8_t, std::uint8_t) {
        put(key, std::to_string(v));
    }

private:
    // Every call appends, so unique keys depend on visit_keys naming each key once.
    void put(const std::string& key, std::string_view value) { out_.emplace_back(key, std::string(value)); }
    SettingsPairs& out_;
};

}  // namespace

std::array<WindowGeometry, kStoredWindowCount> default_window_layout() {
    std::array<WindowGeometry, kStoredWindowCount> layout;
    // Indexed by key_index rather than by position in kStoredWindows, so each slot matches the
    // traits' own index.
    for (auto id : kStoredWindows) layout[window_traits(id).key_index] = window_traits(id).layout;
    return layout;
}

std::array<bool, kStoredWindowCount> default_window_visibility() {
    // Zero-initialized, so any slot that no stored window claims reads as hidden.
    std::array<bool, kStoredWindowCount> shown{};
    for (auto id : kStoredWindows) shown[window_traits(id).key_index] = window_traits(id).shown_by_default;
    return shown;
}

std::array<std::string, kCwMemoryCount> default_cw_memories() {
    // The braced placeholders {MYCALL}, {CALL} and {NR} are stored as written.
    return {"CQ CQ CQ DE {MYCALL} {MYCALL} K",
            "{CALL} DE {MYCALL}",
            "{CALL} 5NN {NR}",
            "TU 73 DE {MYCALL}",
            "QRZ? DE {MYCALL}",
            "AGN? AGN?",
            "{CALL} TU 5NN {NR} K",
            "73 TU SK"};
}

std::array<CallMemory, kCallSlotCount> default_call_slots() {
    std::array<CallMemory, kCallSlotCount> slots;
    // Labels number the slots from 1, so slot 0 is labelled #1.
    for (std::size_t n = 0; n < kCallSlotCount; ++n) slots[n].label = "Slot Mémoire #" + std::to_string(n + 1);
    return slots;
}

StoredSettings settings_from_map(const SettingsMap& map, const std::string& provisional_port) {
    StoredSettings s;
    // Set before the walk, so the provisional port survives only when the map has no port_name
    // key.
    s.port_name = provisional_port;
    Reader reader(map);
    visit_keys(s, reader);
    return s;
}

SettingsPairs settings_to_pairs(const StoredSettings& settings) {
    SettingsPairs pairs;
    // kSettingsKeyCount only reserves capacity; the vector still grows if the walk writes more
    // pairs.
    pairs.reserve(kSettingsKeyCount);
    Writer writer(pairs);
    visit_keys(settings, writer);
    return pairs;
}

}  // namespace veltrana::database

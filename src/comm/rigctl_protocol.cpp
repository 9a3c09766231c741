/*
 * Answers rigctld-style text commands for one client from a RigMirror of the radio's state.
 * answer_line trims a line, reads an optional extended-reply separator and picks the command by
 * its one-letter form or its backslashed long name. carry_out then checks the arguments, answers
 * gets from the mirror and turns sets into RadioCommands, updating the mirror at once so later
 * gets see the new value. apply_update keeps the mirror in step with the radio's own reports.
 * LineSplitter cuts a byte stream into lines, flagging over-long ones.
 */
#include "comm/rigctl_protocol.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "comm/cw_text.hpp"

namespace veltrana::comm::rigctl {
namespace {

// Hamlib's mode bits (rig_mode_t), as the client's mode lists use them.
constexpr std::uint64_t kModeAm = 0x1, kModeCw = 0x2, kModeUsb = 0x4, kModeLsb = 0x8, kModeFm = 0x20;
// Hamlib's packet (data) modes; each one pairs with a plain mode sharing the same CI-V byte.
constexpr std::uint64_t kModePktLsb = 0x400, kModePktUsb = 0x800, kModePktFm = 0x1000, kModePktAm = 0x400000;
constexpr std::uint64_t kModes = kModeAm | kModeCw | kModeUsb | kModeLsb | kModeFm | kModePktLsb | kModePktUsb |
                                 kModePktFm | kModePktAm;
// Hamlib's level bits: RFPOWER, RAWSTR, STRENGTH.
constexpr std::uint64_t kLevels = 0x1000 | 0x4000000 | 0x40000000;
// Written into dump_state's ptt_type line.
constexpr int kPttRig = 1;  // Hamlib's RIG_PTT_RIG: keyed by command

// `data` tells a packet mode from the plain mode sharing its CI-V byte, as the radio's DATA
// setting does.
struct ModeName {
    std::string_view name;
    std::uint8_t mode;  // CI-V byte
    bool data;
    std::uint64_t bit;
};
// Names are matched exactly, case included, when a client sets a mode; each (mode, data) pair
// appears once, so mode_text's first match is the only one.
constexpr std::array<ModeName, 9> kModeNames{{
    {"USB", 0x01, false, kModeUsb},
    {"LSB", 0x00, false, kModeLsb},
    {"CW", 0x03, false, kModeCw},
    {"AM", 0x02, false, kModeAm},
    {"FM", 0x05, false, kModeFm},
    {"PKTUSB", 0x01, true, kModePktUsb},
    {"PKTLSB", 0x00, true, kModePktLsb},
    {"PKTFM", 0x05, true, kModePktFm},
    {"PKTAM", 0x02, true, kModePktAm},
}};

// The radio's three filters by mode (FIL1 wide, FIL2, FIL3 narrow), in Hz.
std::array<std::int64_t, 3> filter_widths(std::uint8_t mode) {
    // Unknown mode bytes fall to the SSB widths; e.g. USB with FIL2 gives a 2400 Hz passband.
    switch (mode) {
        case 0x03:
        case 0x07: return {1200, 500, 250};      // CW, CW-R
        case 0x02: return {9000, 6000, 3000};    // AM
        case 0x05: return {15000, 10000, 7000};  // FM
        default: return {3000, 2400, 1800};      // SSB, RTTY
    }
}

// Pairs missing from the table fall to the byte alone: RTTY, CW-R and RTTY-R are named whatever
// the data flag, and anything else is "None".
std::string_view mode_text(std::uint8_t mode, bool data) {
    for (const ModeName& m : kModeNames) {
        if (m.mode == mode && m.data == data) return m.name;
    }
    switch (mode) {
        case 0x04: return "RTTY";
        case 0x07: return "CWR";
        case 0x08: return "RTTYR";
        default: return "None";
    }
}

// Hamlib reads numbers with strtol/strtod: decimals and exponents pass for a
// frequency. Anything left over, or no digits at all, is a bad number.
std::optional<double> parse_real(std::string_view text) {
    // The length cap bounds the copy, which gives strtod the terminated string it needs;
    // "14.074e6" reads as 14074000.
    if (text.empty() || text.size() > 64) return std::nullopt;
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // Trailing characters, no digits at all, infinities and NaN are all refused.
    if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// from_chars rejects a leading '+', so one is skipped first; a lone "+" leaves nothing and fails.
std::optional<long long> parse_integer(std::string_view text) {
    long long value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc{} || end != last || first == last) return std::nullopt;
    return value;
}

// VFO names a client may use for the two VFOs; "currVFO" is the selected one.
std::optional<bool> parse_vfo(std::string_view name, bool current_b) {
    // The A names give false and the B names give true; the result is whether VFO B is meant.
    if (name == "VFOA" || name == "Main" || name == "MainA" || name == "A") return false;
    if (name == "VFOB" || name == "Sub" || name == "MainB" || name == "B") return true;
    // These names, and "TX" too, resolve to whichever VFO is selected now.
    if (name == "currVFO" || name == "VFO" || name == "RX") return current_b;
    if (name == "TX") return current_b;
    return std::nullopt;
}

std::string_view vfo_text(bool vfo_b) { return vfo_b ? "VFOB" : "VFOA"; }

// One per command row; carry_out switches on it.
enum class Id {
    GetFreq,
    SetFreq,
    GetMode,
    SetMode,
    GetVfo,
    SetVfo,
    GetSplit,
    SetSplit,
    GetSplitFreq,
    SetSplitFreq,
    GetSplitMode,
    SetSplitMode,
    GetVfoInfo,
    GetPtt,
    SetPtt,
    GetLevel,
    SetLevel,
    GetFunc,
    SetFunc,
    GetPowerstat,
    SetPowerstat,
    GetLockMode,
    ChkVfo,
    DumpState,
    SendMorse,
    StopMorse,
    DumpCaps,
    Quit,
};

// `args` is the fewest words the command needs, and extra words are ignored.
struct CommandRow {
    char short_name;  // 0: long form only
    std::string_view long_name;
    Id id;
    std::size_t args;
    std::initializer_list<std::string_view> labels;  // of the values a get returns, for the extended form
};

// Built once on first use; the 28 rows hold each Id exactly once.
const std::array<CommandRow, 28>& command_table() {
    static const std::array<CommandRow, 28> table{{
        {'f', "get_freq", Id::GetFreq, 0, {"Frequency"}},
        {'F', "set_freq", Id::SetFreq, 1, {}},
        {'m', "get_mode", Id::GetMode, 0, {"Mode", "Passband"}},
        {'M', "set_mode", Id::SetMode, 2, {}},
        {'v', "get_vfo", Id::GetVfo, 0, {"VFO"}},
        {'V', "set_vfo", Id::SetVfo, 1, {}},
        {'s', "get_split_vfo", Id::GetSplit, 0, {"Split", "TX VFO"}},
        {'S', "set_split_vfo", Id::SetSplit, 2, {}},
        {'i', "get_split_freq", Id::GetSplitFreq, 0, {"TX Frequency"}},
        {'I', "set_split_freq", Id::SetSplitFreq, 1, {}},
        {'x', "get_split_mode", Id::GetSplitMode, 0, {"TX Mode", "TX Passband"}},
        {'X', "set_split_mode", Id::SetSplitMode, 2, {}},
        {0, "get_vfo_info", Id::GetVfoInfo, 1, {"Freq", "Mode", "Width", "Split", "SatMode"}},
        {'t', "get_ptt", Id::GetPtt, 0, {"PTT"}},
        {'T', "set_ptt", Id::SetPtt, 1, {}},
        {'l', "get_level", Id::GetLevel, 1, {""}},
        {'L', "set_level", Id::SetLevel, 2, {}},
        {'u', "get_func", Id::GetFunc, 1, {""}},
        {'U', "set_func", Id::SetFunc, 2, {}},
        {0, "get_powerstat", Id::GetPowerstat, 0, {"Power Status"}},
        {0, "set_powerstat", Id::SetPowerstat, 1, {}},
        {0, "get_lock_mode", Id::GetLockMode, 0, {"Locked"}},
        {0, "chk_vfo", Id::ChkVfo, 0, {"ChkVFO"}},
        {0, "dump_state", Id::DumpState, 0, {}},
        // The text is the rest of the line, spaces included.
        {'b', "send_morse", Id::SendMorse, 1, {}},
        {0, "stop_morse", Id::StopMorse, 0, {}},
        {0, "dump_caps", Id::DumpCaps, 0, {}},
        {'q', "quit", Id::Quit, 0, {}},
    }};
    return table;
}

// A 0 letter is refused, so long-only rows can never match a short command; 'Q' is taken as 'q'.
const CommandRow* find_short(char c) {
    if (c == 0) return nullptr;  // the mark of the long-only commands
    if (c == 'Q') c = 'q';
    for (const CommandRow& s : command_table()) {
        if (s.short_name == c) return &s;
    }
    return nullptr;
}

const CommandRow* find_long(std::string_view name) {
    for (const CommandRow& s : command_table()) {
        if (s.long_name == name) return &s;
    }
    return nullptr;
}

// Runs of spaces and tabs separate words and never yield empty ones: "F  14074000" gives "F" and
// "14074000".
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// Hamlib's status line: "RPRT 0\n" for success, a negative code for an error.
std::string rprt(int code) { return "RPRT " + std::to_string(code) + "\n"; }

// The table's rows the endpoint offers the model: its levels (functions: `functions`).
std::vector<const ValueInfo*> offered(RadioModel model, bool functions) {
    std::vector<const ValueInfo*> rows;
    for (const auto& row : value_table()) {
        if (row.scale == HamlibScale::None || !model_has_value(model, row.id)) continue;
        if ((row.scale == HamlibScale::Switch) == functions) rows.push_back(&row);
    }
    return rows;
}

// Looks up by Hamlib name only, without checking the model. "COMP" names the compressor level as a
// level and its switch as a function.
const ValueInfo* find_offered(std::string_view name, bool functions) {
    for (const auto& row : value_table()) {
        if (row.scale == HamlibScale::None || row.hamlib != name) continue;
        if ((row.scale == HamlibScale::Switch) == functions) return &row;
    }
    return nullptr;
}

// Settable bits leave out meters: SWR's bit is among the level gets but never among the level
// sets.
std::uint64_t offered_bits(RadioModel model, bool functions, bool settable) {
    std::uint64_t bits = 0;
    for (const ValueInfo* row : offered(model, functions))
        if (!settable || !row->meter()) bits |= row->hamlib_bit;
    return bits;
}

// The radios' meter calibration (raw reading -> unit), linear between the points.
double calibrated(std::uint8_t raw, std::initializer_list<std::pair<int, double>> points) {
    auto previous = *points.begin();
    for (const auto& point : points) {
        if (raw <= point.first) {
            if (point.first == previous.first) return point.second;
            return previous.second +
                   (point.second - previous.second) * (raw - previous.first) / (point.first - previous.first);
        }
        previous = point;
    }
    return previous.second;
}

// Keying speed maps 0..255 onto 6..48 wpm with rounding: raw 255 gives 6 + 10837/255 = 48.
std::string level_text(HamlibScale scale, std::uint8_t raw) {
    char text[32];
    double value = 0;
    switch (scale) {
        case HamlibScale::Wpm: return std::to_string(6 + (raw * 42 + 127) / 255);
        case HamlibScale::Switch: return raw ? "1" : "0";
        case HamlibScale::Swr: value = calibrated(raw, {{0, 1.0}, {48, 1.5}, {80, 2.0}, {120, 3.0}, {240, 6.0}}); break;
        case HamlibScale::Alc: value = calibrated(raw, {{0, 0.0}, {120, 1.0}}); break;
        case HamlibScale::CompDb: value = calibrated(raw, {{0, 0.0}, {130, 15.0}, {241, 30.0}}); break;
        case HamlibScale::PowerFraction:
            value = calibrated(raw, {{0, 0.0},
                                     {21, 0.05},
                                     {43, 0.10},
                                     {65, 0.15},
                                     {83, 0.20},
                                     {95, 0.25},
                                     {105, 0.30},
                                     {114, 0.35},
                                     {124, 0.40},
                                     {143, 0.50},
                                     {183, 0.75},
                                     {213, 1.0},
                                     {255, 1.2}});
            break;
        // Fraction and any other scale: raw/255, so 128 prints "0.501961" under %f's six decimals.
        default: value = raw / 255.0; break;
    }
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// A client's level in the radio's 0..255, or nullopt when it is no such level.
std::optional<std::uint8_t> level_raw(HamlibScale scale, std::string_view text) {
    if (scale == HamlibScale::Wpm) {
        const auto wpm = parse_integer(text);
        if (!wpm || *wpm < 6 || *wpm > 48) return std::nullopt;
        return static_cast<std::uint8_t>((*wpm - 6) * 255 / 42);
    }
    const auto value = parse_real(text);
    if (!value || *value < 0 || *value > 1) return std::nullopt;
    return static_cast<std::uint8_t>(std::lround(*value * 255));
}

// Names come space-separated with a trailing space. RAWSTR and STRENGTH are answered from the
// mirror's S meter rather than the table.
std::string names(RadioModel model, bool functions, bool with_strength) {
    std::string out;
    for (const ValueInfo* row : offered(model, functions)) out += std::string(row->hamlib) + " ";
    if (with_strength) out += "RAWSTR STRENGTH ";
    return out;
}

// The get and set function lists are the same because no function is a meter; the settable levels
// leave meters out.
std::string dump_caps(RadioModel model) {
    std::string out = "Caps dump for model: 2\nModel name:\tNET rigctl\nMfg name:\tVeltrana\n";
    out += "Rig type:\tTransceiver\nPTT type:\tRig capable\n";
    out += "Get functions: " + names(model, true, false) + "\n";
    out += "Set functions: " + names(model, true, false) + "\n";
    out += "Get level: " + names(model, false, true) + "\n";
    std::string settable;
    for (const ValueInfo* row : offered(model, false))
        if (!row->meter()) settable += std::string(row->hamlib) + " ";
    out += "Set level: " + settable + "\n";
    return out;
}

// A fixed sequence of lines in the order the client reads them. The mirror's frequency window
// serves as both the receive and the transmit range, and each mode group gets its three filter
// widths.
std::string dump_state(FrequencyRange window, RadioModel model) {
    char range[128];
    std::snprintf(range, sizeof range, "%.6f %.6f 0x%llx %d %d 0x3 0x1\n", static_cast<double>(window.lowest),
                  static_cast<double>(window.highest), static_cast<unsigned long long>(kModes), -1, -1);
    char tx_range[128];
    std::snprintf(tx_range, sizeof tx_range, "%.6f %.6f 0x%llx %d %d 0x3 0x1\n", static_cast<double>(window.lowest),
                  static_cast<double>(window.highest), static_cast<unsigned long long>(kModes), 2000, 100000);
    std::string out = "1\n2\n0\n";  // protocol 1, the network model, no ITU region
    out += range;
    out += "0 0 0 0 0 0 0\n";
    out += tx_range;
    out += "0 0 0 0 0 0 0\n";
    char line[64];
    std::snprintf(line, sizeof line, "0x%llx 1\n0 0\n", static_cast<unsigned long long>(kModes));
    out += line;  // tuning steps: 1 Hz
    const auto filters = [&](std::uint64_t modes, std::uint8_t mode) {
        for (std::int64_t width : filter_widths(mode)) {
            std::snprintf(line, sizeof line, "0x%llx %lld\n", static_cast<unsigned long long>(modes),
                          static_cast<long long>(width));
            out += line;
        }
    };
    filters(kModeUsb | kModeLsb | kModePktUsb | kModePktLsb, 0x01);
    filters(kModeCw, 0x03);
    filters(kModeAm | kModePktAm, 0x02);
    filters(kModeFm | kModePktFm, 0x05);
    // Ends the filter list.
    out += "0 0\n";
    out += "9999\n9999\n0\n0\n";  // RIT, XIT, IF shift, announces
    out += "\n\n";                // preamps, attenuators: none offered here
    // The level gets add RFPOWER, RAWSTR and STRENGTH to the table's bits; both parameter sets are
    // empty.
    std::snprintf(line, sizeof line, "0x%llx\n0x%llx\n0x%llx\n0x%llx\n0x0\n0x0\n",
                  static_cast<unsigned long long>(offered_bits(model, true, false)),
                  static_cast<unsigned long long>(offered_bits(model, true, true)),
                  static_cast<unsigned long long>(kLevels | offered_bits(model, false, false)),
                  static_cast<unsigned long long>(offered_bits(model, false, true)));
    out += line;  // functions get/set, levels get/set, parameters get/set
    out += "vfo_ops=0x0\n";
    out += "ptt_type=0x" + std::to_string(kPttRig) + "\n";
    out += "targetable_vfo=0x0\n";
    out += "has_set_vfo=1\nhas_get_vfo=1\nhas_set_freq=1\nhas_get_freq=1\n";
    out += "done\n";
    return out;
}

// Builds the answer to one command. Without a separator each value goes on its own line, and an
// error or an empty answer becomes an RPRT line. With one, it echoes "long_name: args", then
// labelled values, then RPRT: "+f" gives "get_freq:\nFrequency: 14074000\nRPRT 0\n".
class Reply {
public:
    Reply(const CommandRow& row, std::span<const std::string_view> args, std::optional<char> separator)
        : row_(row), separator_(separator) {
        if (!separator_) return;
        head_ = std::string(row.long_name) + ":";
        for (std::string_view a : args) head_ += " " + std::string(a);
        head_ += *separator_;
    }
    void value(const std::string& text) { values_.push_back(text); }
    std::string ok() const { return finish(0); }
    // Error values are positive, and Hamlib reports them negated.
    std::string error(Error e) const { return finish(-static_cast<int>(e)); }

private:
    std::string finish(int code) const {
        if (!separator_) {
            if (code != 0 || values_.empty()) return rprt(code);
            std::string out;
            for (const auto& v : values_) out += v + "\n";
            return out;
        }
        std::string out = head_;
        if (code == 0) {
            auto label = row_.labels.begin();
            for (const auto& v : values_) {
                // Values beyond the labels, or under an empty label as get_level has, appear bare.
                const std::string_view l = label != row_.labels.end() ? *label++ : std::string_view{};
                out += l.empty() ? v : std::string(l) + ": " + v;
                out += *separator_;
            }
        }
        return out + rprt(code);
    }

    // A reference into the static command table, which outlives every Reply.
    const CommandRow& row_;
    std::optional<char> separator_;
    std::string head_;
    std::vector<std::string> values_;
};

// Filter numbers outside 1..3 report the FIL1 width.
std::int64_t passband(const VfoMirror& vfo) {
    const auto widths = filter_widths(vfo.mode);
    return widths[vfo.filter >= 1 && vfo.filter <= 3 ? vfo.filter - 1 : 0];
}

// The filter for a client's passband: -1 keeps the current one, 0 is the normal
// one (FIL2), a width picks the nearest.
std::optional<std::uint8_t> filter_for(long long width, std::uint8_t mode, std::uint8_t current) {
    // A filter number the radio never uses (a stray report) is not written back to it.
    if (width == -1) return current >= 1 && current <= 3 ? current : std::uint8_t{1};
    // Zero asks for the normal filter, FIL2; other negatives are refused.
    if (width == 0) return std::uint8_t{2};
    if (width < 0) return std::nullopt;
    const auto widths = filter_widths(mode);
    std::size_t best = 0;
    // Strict < keeps the wider filter on a tie. For USB, 2000 Hz is 1000, 400 and 200 away from
    // the three filters, so FIL3; 2100 Hz ties FIL2 and FIL3 and stays on FIL2.
    for (std::size_t i = 1; i < widths.size(); ++i) {
        if (std::llabs(widths[i] - width) < std::llabs(widths[best] - width)) best = i;
    }
    return static_cast<std::uint8_t>(best + 1);
}

// A frequency set on `vfo`: the command, or nullopt for a bad or outside one.
std::optional<RadioCommand> set_frequency(std::string_view arg, VfoMirror& vfo, FrequencyRange window) {
    // The 1e12 cap keeps the value inside llround's range; "14074000.4" rounds to 14074000 before
    // the window check.
    const auto hz = parse_real(arg);
    if (!hz || *hz < 0 || *hz > 1e12) return std::nullopt;
    const auto rounded = static_cast<std::uint64_t>(std::llround(*hz));
    if (!window.contains(rounded)) return std::nullopt;
    // The mirror takes the frequency before the radio confirms it, so an immediate get answers
    // with it.
    vfo.frequency = rounded;
    return RadioCommand{cmd::SetFrequency{rounded}};
}

// A mode and passband set on `vfo`: its commands, or nothing for a bad request.
std::vector<RadioCommand> set_mode(std::string_view mode, std::string_view passband, VfoMirror& vfo) {
    const auto name =
        std::find_if(kModeNames.begin(), kModeNames.end(), [&](const ModeName& m) { return m.name == mode; });
    const auto width = parse_integer(passband);
    // The VFO is changed only once both the mode name and the passband parse and a filter is
    // found.
    if (name == kModeNames.end() || !width) return {};
    const auto filter = filter_for(*width, name->mode, vfo.filter);
    if (!filter) return {};
    vfo.mode = name->mode;
    vfo.filter = *filter;
    vfo.data = name->data;
    // The mode first: the DATA setting carries the filter the mode just chose.
    return {cmd::SetMode{name->mode, *filter}, cmd::SetDataMode{name->data}};
}

// The radio sets the selected VFO only: a set for the other one selects it, sets, and
// selects the first one again.
std::vector<RadioCommand> on_vfo(bool target_b, bool current_b, std::vector<RadioCommand> commands) {
    // With VFO A selected and B targeted: SelectVfo B, the commands, then SelectVfo A.
    if (target_b == current_b) return commands;
    commands.insert(commands.begin(), cmd::SelectVfo{target_b});
    commands.push_back(cmd::SelectVfo{current_b});
    return commands;
}

Answer carry_out(const CommandRow& row, std::span<const std::string_view> args, std::optional<char> separator,
                 RigMirror& mirror, FrequencyRange window) {
    Answer answer;
    Reply reply(row, args, separator);
    VfoMirror& vfo = mirror.vfos.active();
    // Hamlib's client may select the transmitting VFO itself before asking for it.
    VfoMirror& tx = mirror.vfos.vfo[mirror.tx_vfo_b ? 1 : 0];
    // Too few words fail before any change to the mirror.
    if (args.size() < row.args) {
        answer.reply = reply.error(Error::InvalidArgument);
        return answer;
    }
    // A failure drops any commands gathered so far, so a refused request sends nothing to the
    // radio.
    const auto fail = [&](Error e) {
        answer.commands.clear();
        answer.reply = reply.error(e);
        return answer;
    };
    switch (row.id) {
        case Id::GetFreq: reply.value(std::to_string(vfo.frequency)); break;
        case Id::SetFreq: {
            auto command = set_frequency(args[0], vfo, window);
            if (!command) return fail(Error::InvalidArgument);
            answer.commands.push_back(*command);
            break;
        }
        case Id::GetMode:
            reply.value(std::string(mode_text(vfo.mode, vfo.data)));
            reply.value(std::to_string(passband(vfo)));
            break;
        case Id::SetMode:
            answer.commands = set_mode(args[0], args[1], vfo);
            if (answer.commands.empty()) return fail(Error::InvalidArgument);
            break;
        case Id::GetVfo: reply.value(std::string(vfo_text(mirror.vfos.vfo_b))); break;
        case Id::SetVfo: {
            const auto b = parse_vfo(args[0], mirror.vfos.vfo_b);
            if (!b) return fail(Error::InvalidArgument);
            mirror.vfos.vfo_b = *b;
            answer.commands.push_back(cmd::SelectVfo{*b});
            break;
        }
        case Id::GetSplit:
            reply.value(mirror.split ? "1" : "0");
            // Without split the transmitting VFO is reported as the selected one.
            reply.value(std::string(vfo_text(mirror.split ? mirror.tx_vfo_b : mirror.vfos.vfo_b)));
            break;
        case Id::SetSplit: {
            const auto on = parse_integer(args[0]);
            const auto tx_b = parse_vfo(args[1], mirror.vfos.vfo_b);
            // Split must be exactly 0 or 1, and the VFO must be a known name.
            if (!on || *on < 0 || *on > 1 || !tx_b) return fail(Error::InvalidArgument);
            mirror.split = *on == 1;
            mirror.tx_vfo_b = *tx_b;
            answer.commands.push_back(cmd::SetSplit{mirror.split});
            break;
        }
        case Id::GetSplitFreq: reply.value(std::to_string(tx.frequency)); break;
        case Id::SetSplitFreq: {
            auto command = set_frequency(args[0], tx, window);
            if (!command) return fail(Error::InvalidArgument);
            answer.commands = on_vfo(mirror.tx_vfo_b, mirror.vfos.vfo_b, {*command});
            break;
        }
        case Id::GetSplitMode:
            reply.value(std::string(mode_text(tx.mode, tx.data)));
            reply.value(std::to_string(passband(tx)));
            break;
        case Id::SetSplitMode: {
            auto commands = set_mode(args[0], args[1], tx);
            if (commands.empty()) return fail(Error::InvalidArgument);
            answer.commands = on_vfo(mirror.tx_vfo_b, mirror.vfos.vfo_b, std::move(commands));
            break;
        }
        case Id::GetVfoInfo: {
            const auto b = parse_vfo(args[0], mirror.vfos.vfo_b);
            if (!b) return fail(Error::InvalidArgument);
            const VfoMirror& asked = mirror.vfos.vfo[*b ? 1 : 0];
            reply.value(std::to_string(asked.frequency));
            reply.value(std::string(mode_text(asked.mode, asked.data)));
            reply.value(std::to_string(passband(asked)));
            reply.value(mirror.split ? "1" : "0");
            reply.value("0");  // no satellite mode
            break;
        }
        case Id::GetPtt: reply.value(mirror.transmitting ? "1" : "0"); break;
        case Id::SetPtt: {
            // 0 off; 1 on, 2 on with the microphone, 3 on with the data input.
            const auto ptt = parse_integer(args[0]);
            // Values 1 to 3 all key the radio the same way.
            if (!ptt || *ptt < 0 || *ptt > 3) return fail(Error::InvalidArgument);
            mirror.transmitting = *ptt != 0;
            answer.commands.push_back(cmd::SetPtt{mirror.transmitting});
            break;
        }
        case Id::GetLevel: {
            if (args[0] == "?") {
                reply.value(names(mirror.model, false, true));
                break;
            }
            // Neither name is in the table; both come from the last S meter reading, and before
            // the first one they are not available.
            if (args[0] == "STRENGTH" || args[0] == "RAWSTR") {
                if (!mirror.s_meter) return fail(Error::NotAvailable);
                reply.value(std::to_string(args[0] == "STRENGTH" ? strength_db(*mirror.s_meter) : *mirror.s_meter));
                break;
            }
            const ValueInfo* level = find_offered(args[0], false);
            if (!level) return fail(Error::InvalidArgument);
            // A value stays unknown until the radio reports it or a client sets it.
            const auto& known = mirror.values[static_cast<std::size_t>(level->id)];
            if (!model_has_value(mirror.model, level->id) || !known) return fail(Error::NotAvailable);
            reply.value(level_text(level->scale, *known));
            break;
        }
        case Id::SetLevel:
        case Id::SetFunc: {
            if (args[0] == "?") {
                reply.value(row.id == Id::SetFunc ? names(mirror.model, true, false) : [&] {
                    std::string settable;
                    for (const ValueInfo* r : offered(mirror.model, false))
                        if (!r->meter()) settable += std::string(r->hamlib) + " ";
                    return settable;
                }());
                break;
            }
            const bool function = row.id == Id::SetFunc;
            const ValueInfo* value = find_offered(args[0], function);
            // Meters can be read but not set.
            if (!value || value->meter()) return fail(Error::InvalidArgument);
            if (!model_has_value(mirror.model, value->id)) return fail(Error::NotAvailable);
            std::optional<std::uint8_t> raw;
            if (function) {
                const auto on = parse_integer(args[1]);
                // Only 0 or 1 turns a function off or on; anything else leaves raw empty and
                // fails.
                if (on && (*on == 0 || *on == 1)) raw = static_cast<std::uint8_t>(*on);
            } else {
                raw = level_raw(value->scale, args[1]);
            }
            if (!raw || !value_in_range(mirror.model, value->id, *raw)) return fail(Error::InvalidArgument);
            // The mirror takes the value at once, ahead of the radio's own report.
            mirror.values[static_cast<std::size_t>(value->id)] = *raw;
            answer.commands.push_back(cmd::SetValue{value->id, *raw});
            break;
        }
        case Id::GetFunc: {
            if (args[0] == "?") {
                reply.value(names(mirror.model, true, false));
                break;
            }
            const ValueInfo* function = find_offered(args[0], true);
            if (!function) return fail(Error::InvalidArgument);
            const auto& known = mirror.values[static_cast<std::size_t>(function->id)];
            if (!model_has_value(mirror.model, function->id) || !known) return fail(Error::NotAvailable);
            reply.value(*known ? "1" : "0");
            break;
        }
        case Id::GetPowerstat:
            reply.value("1");  // the endpoint runs while the radio answers the link
            break;
        case Id::SetPowerstat:
            // Switching the radio off or on stays with the operator.
            return fail(Error::NotAvailable);
        case Id::GetLockMode:
            // Hamlib's clients ask before each mode set; nothing here locks the mode.
            reply.value("0");
            break;
        case Id::ChkVfo:
            // The extended form is a single line with no RPRT.
            if (separator) {
                answer.reply = "ChkVFO: 0\n";
                return answer;
            }
            reply.value("0");  // requests carry no VFO argument
            break;
        // Both dumps return their whole text without an RPRT line.
        case Id::DumpState: answer.reply = dump_state(window, mirror.model); return answer;
        case Id::DumpCaps: answer.reply = dump_caps(mirror.model); return answer;
        case Id::SendMorse: {
            // Without the radio's keyer, morse commands are not available.
            if (!mirror.keyer) return fail(Error::NotAvailable);
            // Sent as the radio's keyer can: nothing of it sendable leaves the radio untouched.
            std::string text = cw_text(args[0]).text;
            // Text that is empty or only spaces once filtered is refused.
            if (text.find_first_not_of(' ') == std::string::npos) return fail(Error::InvalidArgument);
            answer.commands.push_back(cmd::SendCw{std::move(text)});
            break;
        }
        case Id::StopMorse:
            if (!mirror.keyer) return fail(Error::NotAvailable);
            answer.commands.push_back(cmd::StopCw{});
            break;
        // Quit sends no reply and asks the caller to close.
        case Id::Quit: answer.close = true; return answer;
    }
    // Gets answer with their values, and sets with RPRT 0.
    answer.reply = reply.ok();
    return answer;
}

}  // namespace

// S meter 60 gives -27, 120 gives 0, and 181 gives lround(60 × 61 / 121) = 30; readings past 241
// stay at 60.
int strength_db(std::uint8_t s_meter) {
    // The radio's scale: 0 is S0 (-54 dB), 120 is S9, 241 is S9+60 dB.
    if (s_meter <= 120) return static_cast<int>(std::lround(-54.0 + 54.0 * s_meter / 120.0));
    return static_cast<int>(std::lround(60.0 * std::min<int>(s_meter - 120, 121) / 121.0));
}

// The VFOs follow the shared update; split, transmit state and values are kept here too, and the S
// meter goes both to s_meter and to its slot in values.
void apply_update(RigMirror& mirror, const BridgeUpdate& update) {
    comm::apply_update(mirror.vfos, update);
    if (const auto* event = std::get_if<RadioEvent>(&update)) {
        if (const auto* s = std::get_if<ev::Split>(event)) {
            mirror.split = s->on;
        } else if (const auto* t = std::get_if<ev::Transmitting>(event)) {
            mirror.transmitting = t->on;
        } else if (const auto* v = std::get_if<ev::Value>(event)) {
            if (v->id == ValueId::MeterS) mirror.s_meter = v->value;
            mirror.values[static_cast<std::size_t>(v->id)] = v->value;
        }
    }
}

// The reply given for a line LineSplitter flagged as too long.
std::string overlong_reply() { return rprt(-static_cast<int>(Error::Protocol)); }

// A blank line, or one with only a separator, gets no reply at all.
Answer answer_line(std::string_view line, RigMirror& mirror, FrequencyRange window) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty()) return {};
    std::optional<char> separator;
    // '+' asks for each value on its own line; ';', '|' and ',' separate values with that
    // character.
    if (line.front() == '+' || line.front() == ';' || line.front() == '|' || line.front() == ',') {
        separator = line.front() == '+' ? '\n' : line.front();
        line.remove_prefix(1);
    }
    std::vector<std::string_view> words = split_words(line);
    if (words.empty()) return {};
    const CommandRow* row = nullptr;
    std::string_view first = words.front();
    // A backslash starts a long name; words are never empty, so reading front() is safe.
    if (first.front() == '\\') {
        row = find_long(first.substr(1));
        words.erase(words.begin());
    } else {
        row = find_short(first.front());
        // A short command may be glued to its first argument ("F14074000").
        if (first.size() > 1) {
            words.front() = first.substr(1);
        } else {
            words.erase(words.begin());
        }
    }
    // An unknown command gets RPRT with NotImplemented.
    if (!row) return {rprt(-static_cast<int>(Error::NotImplemented)), {}, false};
    // The message is the rest of the line: "b CQ  TEST" sends "CQ  TEST" with its inner spaces
    // kept.
    if (row->id == Id::SendMorse) {
        // The whole rest of the line is the message, its inner spaces kept.
        std::string_view rest = line.substr(first.size());
        if (first.front() != '\\' && first.size() > 1) rest = line.substr(1);  // glued: "bCQ"
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        words.clear();
        // An empty message leaves no word, and carry_out refuses it for too few arguments.
        if (!rest.empty()) words.push_back(rest);
    }
    return carry_out(*row, words, separator, mirror, window);
}

// Storage is reset once the reader has taken every line, so it grows only while lines wait. CR or
// LF ends a line and empty lines are dropped, so CRLF gives one line.
void LineSplitter::append(std::span<const std::uint8_t> bytes) {
    if (taken_ == ready_.size()) {
        ready_.clear();
        taken_ = 0;
    }
    for (std::uint8_t b : bytes) {
        if (b == '\n' || b == '\r') {
            if (skipping_) {
                skipping_ = false;
            } else if (!current_.empty()) {
                ready_.push_back({std::move(current_), false});
            }
            current_.clear();
            continue;
        }
        if (skipping_) continue;
        // A byte beyond kMaxLineLength queues one line flagged over-long, and the rest of that
        // line is skipped up to its end.
        if (current_.size() == kMaxLineLength) {
            ready_.push_back({{}, true});
            current_.clear();
            skipping_ = true;
            continue;
        }
        current_.push_back(static_cast<char>(b));
    }
}

// Lines are moved out; their emptied slots stay until append() next finds all of them taken.
std::optional<LineSplitter::Line> LineSplitter::next() {
    if (taken_ == ready_.size()) return std::nullopt;
    return std::move(ready_[taken_++]);
}

}  // namespace veltrana::comm::rigctl

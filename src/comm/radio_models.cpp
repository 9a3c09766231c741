/*
 * Holds one compile-time table of per-model facts and answers every model question from it.
 * Receive, transmit and scope fixed-edge range lists are built as constexpr arrays, several by
 * appending extra bands to a shared list with `with`, and each row refers to them through spans.
 * Lookups either index the table by the enum's value or search its rows. The frequency helpers
 * walk a model's tunable ranges, which the rows keep rising and apart.
 */
#include "comm/radio_models.hpp"

#include <algorithm>

namespace veltrana::comm {

namespace {

// Multipliers that keep the band edges readable in Hz.
constexpr std::uint64_t kHz = 1'000, kMHz = 1'000'000;

// Receive ranges (docs/radio-models.md names the source of each).
constexpr std::array<FrequencyRange, 1> kTune7300{{{30 * kHz, 74'800 * kHz}}};
// The upper end is written in Hz, so this range stops 1 Hz below 200 MHz rather than at a whole
// kMHz product.
constexpr std::array<FrequencyRange, 2> kTune705{{{30 * kHz, 199'999'999}, {400 * kMHz, 470 * kMHz}}};
constexpr std::array<FrequencyRange, 3> kTune9700{
    {{144 * kMHz, 148 * kMHz}, {430 * kMHz, 450 * kMHz}, {1'240 * kMHz, 1'300 * kMHz}}};
constexpr std::array<FrequencyRange, 2> kTune7100{{{30 * kHz, 199'999'999}, {420 * kMHz, 450 * kMHz}}};
constexpr std::array<FrequencyRange, 1> kTune7610{{{30 * kHz, 60 * kMHz}}};

// Amateur transmit bands, the widest of the regions.
constexpr std::array<FrequencyRange, 11> kHfAndSix{{{1'800 * kHz, 2'000 * kHz},
                                                    {3'500 * kHz, 4'000 * kHz},
                                                    {5'255 * kHz, 5'405 * kHz},
                                                    {7'000 * kHz, 7'300 * kHz},
                                                    {10'100 * kHz, 10'150 * kHz},
                                                    {14'000 * kHz, 14'350 * kHz},
                                                    {18'068 * kHz, 18'168 * kHz},
                                                    {21'000 * kHz, 21'450 * kHz},
                                                    {24'890 * kHz, 24'990 * kHz},
                                                    {28'000 * kHz, 29'700 * kHz},
                                                    {50 * kMHz, 54 * kMHz}}};
// The modulation inputs by their 1A 05 value (wfview's `Inputs`: Reg and Name).
constexpr std::array<std::string_view, 4> kInputs705{"MIC", "USB", "MIC,USB", "WLAN"};
// Each list is indexed by its 1A 05 value, so the row's lan_mod_input must point at the network
// entry: 5 is "LAN" here, and 3 is "WLAN" in kInputs705.
constexpr std::array<std::string_view, 6> kInputsLan{"MIC", "ACC", "MIC,ACC", "USB", "MIC,USB", "LAN"};

// The upper edge is 70,500,000 Hz, written in kHz because it is not a whole number of MHz.
constexpr FrequencyRange kFourMetres{70 * kMHz, 70'500 * kHz};
constexpr FrequencyRange kTwoMetres{144 * kMHz, 148 * kMHz};
constexpr FrequencyRange kSeventyCentimetres{430 * kMHz, 450 * kMHz};

// Concatenates a range array with any number of extra ranges into a new array sized at compile
// time; the fold assigns the extras in argument order, so they must be passed rising to keep the
// list rising. For example, kHfAndSix (11 ranges) plus kFourMetres gives 12.
template <std::size_t N, typename... More>
constexpr std::array<FrequencyRange, N + sizeof...(More)> with(const std::array<FrequencyRange, N>& bands,
                                                               More... more) {
    std::array<FrequencyRange, N + sizeof...(More)> out{};
    std::size_t i = 0;
    for (const auto& b : bands) out[i++] = b;
    ((out[i++] = more), ...);
    return out;
}

constexpr auto kTx7300 = with(kHfAndSix, kFourMetres);
constexpr auto kTx705 = with(kHfAndSix, kTwoMetres, kSeventyCentimetres);
// This model's transmit bands are exactly its receive ranges.
constexpr auto kTx9700 = kTune9700;
constexpr auto kTx7100 = with(kHfAndSix, kFourMetres, kTwoMetres, kSeventyCentimetres);
// Only the HF and six-metre bands, with no VHF or UHF additions.
constexpr auto kTx7610 = kHfAndSix;

// The fixed-edge ranges of 27 1E, in range id order.
constexpr std::array<FrequencyRange, 13> kEdges7300{{{30 * kHz, 1'600 * kHz},
                                                     {1'600 * kHz, 2 * kMHz},
                                                     {2 * kMHz, 6 * kMHz},
                                                     {6 * kMHz, 8 * kMHz},
                                                     {8 * kMHz, 11 * kMHz},
                                                     {11 * kMHz, 15 * kMHz},
                                                     {15 * kMHz, 20 * kMHz},
                                                     {20 * kMHz, 22 * kMHz},
                                                     {22 * kMHz, 26 * kMHz},
                                                     {26 * kMHz, 30 * kMHz},
                                                     {30 * kMHz, 45 * kMHz},
                                                     {45 * kMHz, 60 * kMHz},
                                                     {60 * kMHz, 74'800 * kHz}}};
// The 13 IC-7300 ranges keep ids 1 to 13, and the four added ranges take ids 14 to 17.
constexpr auto kEdges705 = with(kEdges7300, FrequencyRange{74'800 * kHz, 108 * kMHz},
                                FrequencyRange{108 * kMHz, 137 * kMHz}, FrequencyRange{137 * kMHz, 200 * kMHz},
                                FrequencyRange{400 * kMHz, 470 * kMHz});
// The fixed-edge ranges are the same three bands the model tunes, ids 1 to 3.
constexpr auto kEdges9700 = kTune9700;
// `with` can only append, so the first 12 IC-7300 ranges are copied by an immediately invoked
// lambda, which leaves out the 60 to 74.8 MHz range.
constexpr std::array<FrequencyRange, 12> kEdges7610 = [] {
    std::array<FrequencyRange, 12> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = kEdges7300[i];
    return out;
}();

// Home frequencies in Hz: 14,074,000 and 144,300,000.
constexpr std::uint64_t kFt8TwentyMetres = 14'074 * kHz;
constexpr std::uint64_t kTwoMetreSsbCalling = 144'300 * kHz;

// Rows must sit in the order of the RadioModel values, because model_info indexes by the enum
// value and model_from_index returns the row at that position. The IC-7100 row sets no
// scope_controls, so its edge_ranges span is empty and its scope_divisions of 0 makes has_scope
// false.
constexpr std::array<RadioModelInfo, kRadioModelCount> kModels{{
    {.model = RadioModel::Ic7300,
     .settings_text = "IC-7300",
     .display_name = "Icom IC-7300",
     .address = 0x94,
     .default_baud = 115'200,
     .tunable = kTune7300,
     .transmit = kTx7300,
     .home_frequency = kFt8TwentyMetres,
     .scope_divisions = 11,
     .scope_points = 475,
     .tuner = true,
     .preamp_steps = 2,
     .attenuator_db = 20,
     .agc = true,
     .usb_af_level = MenuItem{0x00, 0x60},
     .usb_mod_level = MenuItem{0x00, 0x65},
     .lan_mod_level = std::nullopt,
     .data_mod_input = MenuItem{0x00, 0x67},
     .data_off_mod_input = std::nullopt,
     .lan_mod_input = 0,
     .second_receiver = false,
     .vfo_reads = true,
     .cw_keyer = true,
     .network = false,
     .device_match = "7300",
     .scope_controls = {.main_sub = false, .ref_lowest = -200, .ref_highest = 200, .edge_sets = 4, .edge_ranges = kEdges7300}},
    {.model = RadioModel::Ic705,
     .settings_text = "IC-705",
     .display_name = "Icom IC-705",
     .address = 0xA4,
     .default_baud = 115'200,
     .tunable = kTune705,
     .transmit = kTx705,
     .home_frequency = kFt8TwentyMetres,
     .scope_divisions = 11,
     .scope_points = 475,
     .tuner = true,
     .preamp_steps = 2,
     .attenuator_db = 20,
     .agc = true,
     .usb_af_level = MenuItem{0x01, 0x10},
     .usb_mod_level = MenuItem{0x01, 0x16},
     .lan_mod_level = MenuItem{0x01, 0x17},
     .data_mod_input = MenuItem{0x01, 0x19},
     .data_off_mod_input = MenuItem{0x01, 0x18},
     .lan_mod_input = 3,
     .mod_input_names = kInputs705,
     .second_receiver = false,
     .vfo_reads = true,
     .cw_keyer = true,
     .network = true,
     .device_match = "705",
     .scope_controls = {.main_sub = false, .ref_lowest = -200, .ref_highest = 200, .edge_sets = 4, .edge_ranges = kEdges705}},
    {.model = RadioModel::Ic9700,
     .settings_text = "IC-9700",
     .display_name = "Icom IC-9700",
     .address = 0xA2,
     .default_baud = 115'200,
     .tunable = kTune9700,
     .transmit = kTx9700,
     .home_frequency = kTwoMetreSsbCalling,
     .scope_divisions = 11,
     .scope_points = 475,
     .tuner = false,
     .preamp_steps = 3,
     .attenuator_db = 10,
     .agc = true,
     .usb_af_level = MenuItem{0x01, 0x06},
     .usb_mod_level = MenuItem{0x01, 0x13},
     .lan_mod_level = MenuItem{0x01, 0x14},
     .data_mod_input = MenuItem{0x01, 0x16},
     .data_off_mod_input = MenuItem{0x01, 0x15},
     .lan_mod_input = 5,
     .mod_input_names = kInputsLan,
     .second_receiver = true,
     .vfo_reads = false,
     .cw_keyer = true,
     .network = true,
     .device_match = "9700",
     .scope_controls = {.main_sub = true, .ref_lowest = -200, .ref_highest = 200, .edge_sets = 4, .edge_ranges = kEdges9700}},
    {.model = RadioModel::Ic7100,
     .settings_text = "IC-7100",
     .display_name = "Icom IC-7100",
     .address = 0x88,
     .default_baud = 19'200,
     .tunable = kTune7100,
     .transmit = kTx7100,
     .home_frequency = kFt8TwentyMetres,
     .scope_divisions = 0,
     .scope_points = 0,
     .tuner = true,
     .preamp_steps = 2,
     .attenuator_db = 12,
     .agc = true,
     .usb_af_level = std::nullopt,
     .usb_mod_level = MenuItem{0x00, 0x89},
     .lan_mod_level = std::nullopt,
     .data_mod_input = MenuItem{0x00, 0x91},
     .data_off_mod_input = std::nullopt,
     .lan_mod_input = 0,
     .second_receiver = false,
     .vfo_reads = true,
     .cw_keyer = true,
     .network = false,
     .device_match = "7100"},
    {.model = RadioModel::Ic7610,
     .settings_text = "IC-7610",
     .display_name = "Icom IC-7610",
     .address = 0x98,
     .default_baud = 115'200,
     .tunable = kTune7610,
     .transmit = kTx7610,
     .home_frequency = kFt8TwentyMetres,
     .scope_divisions = 15,
     .scope_points = 689,
     .tuner = true,
     .preamp_steps = 2,
     .attenuator_db = 18,
     .agc = true,
     .usb_af_level = MenuItem{0x00, 0x82},
     .usb_mod_level = MenuItem{0x00, 0x89},
     .lan_mod_level = MenuItem{0x00, 0x90},
     .data_mod_input = MenuItem{0x00, 0x92},
     .data_off_mod_input = MenuItem{0x00, 0x91},
     .lan_mod_input = 5,
     .mod_input_names = kInputsLan,
     .second_receiver = true,
     .vfo_reads = false,
     .cw_keyer = true,
     .network = true,
     .device_match = "7610",
     .scope_controls = {.main_sub = true, .ref_lowest = -300, .ref_highest = 100, .edge_sets = 4, .edge_ranges = kEdges7610}},
}};

}  // namespace

const std::array<RadioModelInfo, kRadioModelCount>& radio_models() { return kModels; }

// An out-of-range enum value falls back to row 0, the IC-7300, instead of reading past the table.
const RadioModelInfo& model_info(RadioModel model) {
    const auto index = static_cast<std::size_t>(model);
    return kModels[index < kRadioModelCount ? index : 0];
}

// The compare is exact and case-sensitive, so "ic-7300" gives nullopt.
std::optional<RadioModel> model_from_text(std::string_view text) {
    for (const auto& info : kModels) {
        if (info.settings_text == text) return info.model;
    }
    return std::nullopt;
}

// The index is a row position, and it maps to the model stored in that row.
std::optional<RadioModel> model_from_index(std::size_t index) {
    if (index >= kRadioModelCount) return std::nullopt;
    return kModels[index].model;
}

// Relies on the ranges rising: first lowest to last highest. For the IC-9700 that is 144 MHz to
// 1300 MHz, gaps included.
FrequencyRange frequency_range(RadioModel model) {
    const auto& tunable = model_info(model).tunable;
    return {tunable.front().lowest, tunable.back().highest};
}

// Ranges are closed, so both edges are tunable.
bool can_tune(RadioModel model, std::uint64_t hz) {
    const auto& tunable = model_info(model).tunable;
    return std::any_of(tunable.begin(), tunable.end(), [&](const FrequencyRange& r) { return r.contains(hz); });
}

// For example, the IC-9700 asked for 14,074,000 Hz tunes no range holding it and gets its home of
// 144,300,000 Hz.
std::uint64_t tunable_or_home(RadioModel model, std::uint64_t hz) {
    return can_tune(model, hz) ? hz : model_info(model).home_frequency;
}

// Each range clamps `hz` to its own nearest point, and the closest of those wins; the strict
// comparison keeps the lower range on a tie. For the IC-705 at 300 MHz, the first range gives
// 199,999,999 (101 Hz farther) and the second gives 400,000,000 (100,000,000 Hz away), so 400 MHz
// is returned. A frequency inside a range comes back unchanged.
std::uint64_t nearest_tunable(RadioModel model, std::uint64_t hz) {
    std::uint64_t best = hz;
    std::uint64_t best_distance = UINT64_MAX;
    for (const auto& r : model_info(model).tunable) {
        const auto f = r.clamp(hz);
        const auto d = f > hz ? f - hz : hz - f;
        if (d < best_distance) best = f, best_distance = d;
    }
    return best;
}

bool has_scope(RadioModel model) { return model_info(model).scope_divisions != 0; }

// Searching from the last range down gives a shared edge to the higher id. On the IC-7300,
// 2,000,000 Hz lies in both range 2 and range 3, so the result is 3. A model with no edge ranges
// always gets 0.
std::uint8_t scope_edge_range(RadioModel model, std::uint64_t hz) {
    const auto& ranges = model_info(model).scope_controls.edge_ranges;
    // A boundary frequency belongs to the range above it, as on the radio's band keys.
    for (std::size_t i = ranges.size(); i-- > 0;) {
        // Range ids count from 1, so index 0 is id 1, which leaves 0 free to mean no range.
        if (hz >= ranges[i].lowest && hz <= ranges[i].highest) return static_cast<std::uint8_t>(i + 1);
    }
    return 0;
}

}  // namespace veltrana::comm

/*
 * Tests ScopeModel, the waterfall's state. make_scope_model sizes the image from settings, takes a
 * loaded history and draws it at once. push_sweep smooths the live trace, puts the sweep first in
 * a bounded history and redraws, while regenerate_waterfall redraws every row after a settings
 * change. Any step that changes pixels sets texture_dirty, which upload_due weighs against
 * last_upload; mark_uploaded then records the texture and the time. pixels holds rows × width
 * colours, with row 0 the newest.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "gui/scope/scope_model.hpp"

namespace veltrana::scope {
namespace {

// A fixed point 1000 hours past the clock's epoch, passed in as "now" so pacing is tested without
// the real clock.
const SteadyTime t0 = SteadyTime{} + 1000h;

// A sweep of n samples, all set to value.
ScopeRow filled(std::size_t n, std::uint8_t value) { return ScopeRow(n, value); }

// The rainbow palette at no signal, half scale and full scale.
constexpr Rgba kRainbowLow{0, 0, 0, 255};
constexpr Rgba kRainbowHalf{0, 200, 164, 255};
constexpr Rgba kRainbowTop{255, 0, 0, 255};

// Row r covers pixels r × width up to (r + 1) × width.
bool row_is_black(const ScopeModel& m, std::size_t r) {
    const auto begin = m.pixels.begin() + static_cast<std::ptrdiff_t>(r * m.width);
    return std::all_of(begin, begin + static_cast<std::ptrdiff_t>(m.width),
                       [](const Rgba& p) { return p == opaque_black; });
}

// With default settings and a 475-wide history, the spectrum starts at zero rather than at the
// loaded sweep, and the image is drawn before any sweep arrives.
TEST(ScopeModelStart, DefaultsLoadedHistoryAndClampedSizes) {
    ScopeHistory loaded{filled(475, 185), filled(475, 0)};
    const ScopeModel m = make_scope_model({}, loaded, t0);
    EXPECT_EQ(m.width, 475u);
    EXPECT_EQ(m.rows, 100u);
    EXPECT_EQ(m.spectrum, filled(475, 0));
    EXPECT_EQ(m.pixels.size(), 475u * 100u);
    EXPECT_EQ(m.history, loaded);
    EXPECT_EQ(m.texture_id, 0u);
    EXPECT_TRUE(m.texture_dirty);
    EXPECT_EQ(m.last_upload, t0);
    // The restored image is already built: 185 is full scale with the defaults.
    EXPECT_EQ(m.pixels[0], kRainbowTop);
    EXPECT_TRUE(row_is_black(m, 1));
    EXPECT_TRUE(row_is_black(m, 99));

    // Zero sizes and sizes of 2^30 are both replaced by default_width and default_rows.
    for (const ScopeSettings bad : {ScopeSettings{0, 0}, ScopeSettings{1u << 30, 1u << 30}}) {
        const ScopeModel c = make_scope_model(bad, {}, t0);
        EXPECT_EQ(c.width, default_width);
        EXPECT_EQ(c.rows, default_rows);
        EXPECT_EQ(c.pixels.size(), default_width * default_rows);
    }
}

TEST(PushSweep, EmptySweepChangesNothing) {
    ScopeModel m = make_scope_model({}, {filled(475, 90)}, t0);
    // texture_dirty is cleared first so the check below shows that an empty sweep does not mark
    // the texture.
    m.texture_dirty = false;
    const ScopeModel before = m;
    push_sweep(m, {});
    EXPECT_EQ(m.width, before.width);
    EXPECT_EQ(m.spectrum, before.spectrum);
    EXPECT_EQ(m.history, before.history);
    EXPECT_EQ(m.pixels, before.pixels);
    EXPECT_FALSE(m.texture_dirty);
}

// The cases fit new = 0.75 × old + 0.25 × sweep, rounded half away from zero. 0 fed 100 gives 25.
// 10 fed 11 gives 10.25, which rounds back to 10, so the trace never climbs. 10 fed 12 gives 10.5,
// which rounds to 11, and 200 fed 0 gives 150.
TEST(PushSweep, TraceIsSmoothedAndRoundedHalfAwayFromZero) {
    struct Case {
        std::uint8_t start, fed;
        int pushes;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {0, 100, 1, 25},     // first sweep against the all-zero start trace
        {10, 11, 20, 10},    // 10.25 rounds back to 10 every time
        {10, 12, 1, 11},     // 10.5 rounds up
        {255, 255, 3, 255},  // no overflow at the top
        {200, 0, 1, 150},
    };
    for (const auto& c : cases) {
        // Settings of 4 columns and 3 rows, the same sizes that give 12 pixels below.
        ScopeModel m = make_scope_model({4, 3}, {}, t0);
        m.spectrum.assign(4, c.start);
        for (int i = 0; i < c.pushes; ++i) push_sweep(m, filled(4, c.fed));
        EXPECT_EQ(m.spectrum, filled(4, c.expected))
            << int(c.start) << " fed " << int(c.fed) << " x" << c.pushes;
    }
}

// With 100 rows already stored, the 101st push drops the oldest, and the newest stays at the
// front.
TEST(PushSweep, HistoryIsBoundedNewestFirst) {
    ScopeModel m = make_scope_model({}, {}, t0);
    for (int i = 1; i <= 101; ++i) push_sweep(m, filled(475, static_cast<std::uint8_t>(i)));
    ASSERT_EQ(m.history.size(), 100u);
    EXPECT_EQ(m.history.front(), filled(475, 101));
    EXPECT_EQ(m.history.back(), filled(475, 2));  // sweep 1 was dropped
}

// Six loaded rows in a three-row image: the history keeps its length of six, a push drops only the
// oldest, and only three rows are drawn.
TEST(PushSweep, LongerLoadedHistoryKeepsItsLengthAndOnlyRowsAreDrawn) {
    ScopeHistory loaded;
    for (int i = 0; i < 6; ++i) loaded.push_back(filled(4, static_cast<std::uint8_t>(200)));
    loaded.back() = filled(4, 7);
    ScopeModel m = make_scope_model({4, 3}, loaded, t0);
    EXPECT_EQ(m.pixels.size(), 12u);

    push_sweep(m, filled(4, 0));
    ASSERT_EQ(m.history.size(), 6u);
    EXPECT_EQ(m.history.front(), filled(4, 0));
    EXPECT_EQ(m.history.back(), filled(4, 200));  // the oldest (7s) went out
    EXPECT_EQ(m.pixels.size(), 12u);
    // Row 0 is the new all-zero sweep, drawn black, and pixels[4] starts row 1, a sweep of 200s,
    // which is at or above full scale.
    EXPECT_TRUE(row_is_black(m, 0));
    EXPECT_EQ(m.pixels[4], kRainbowTop);
}

// A sweep of another width resizes the image to 689 × 100, leaves only this sweep in the history,
// and copies it to the spectrum without smoothing. Its last column was set to 185, so pixels[688]
// takes the top colour.
TEST(PushSweep, NewWidthResizesImageClearsHistoryAndCopiesTrace) {
    ScopeModel m = make_scope_model({}, {}, t0);
    for (int i = 0; i < 5; ++i) push_sweep(m, filled(475, 120));
    ScopeRow wide(689);
    for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<std::uint8_t>(i % 256);
    wide.back() = 185;  // full scale with the default threshold and contrast

    push_sweep(m, wide);
    EXPECT_EQ(m.width, 689u);
    EXPECT_EQ(m.pixels.size(), 689u * 100u);
    ASSERT_EQ(m.history.size(), 1u);
    EXPECT_EQ(m.history.front(), wide);
    EXPECT_EQ(m.spectrum, wide);  // unsmoothed
    EXPECT_EQ(m.pixels[688], kRainbowTop);
    for (std::size_t r = 1; r < 100; ++r) ASSERT_TRUE(row_is_black(m, r)) << "row " << r;
}

TEST(Regenerate, RowsOfAnotherWidthAreBlackAndSettingsApplyToAllRows) {
    // The settings are 3 columns, 4 rows, no offset, unit gain and the rainbow palette. History
    // row 1 is only 2 wide, so it is drawn black, and row 3 has no history row at all.
    ScopeModel m = make_scope_model({3, 4, 0.0f, 1.0f, 0}, {{0, 80, 160}, {1, 2}, {160, 160, 160}}, t0);
    EXPECT_EQ(m.pixels[0], kRainbowLow);
    EXPECT_EQ(m.pixels[1], kRainbowHalf);
    EXPECT_EQ(m.pixels[2], kRainbowTop);
    EXPECT_TRUE(row_is_black(m, 1));  // short row
    EXPECT_EQ(m.pixels[6], kRainbowTop);
    EXPECT_TRUE(row_is_black(m, 3));  // no history row

    // Grey palette with offset 80: a sample of 80 gives level 0, which is black, and 160 gives
    // (160 − 80) / 160 = 0.5, which is grey 127. pixels[8] is row 2, column 2, which holds 160.
    m.waterfall_palette = 4;
    m.waterfall_offset = 80.0f;
    m.texture_dirty = false;
    regenerate_waterfall(m);
    EXPECT_TRUE(m.texture_dirty);
    EXPECT_EQ(m.pixels[1], (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(m.pixels[2], (Rgba{127, 127, 127, 255}));
    EXPECT_EQ(m.pixels[8], (Rgba{127, 127, 127, 255}));
}

TEST(UploadPacing, AtMostOncePer33Milliseconds) {
    ScopeModel m = make_scope_model({}, {}, t0);
    // No texture yet: the first frame creates it at once.
    ASSERT_TRUE(upload_due(m, t0));
    mark_uploaded(m, t0, 7);
    EXPECT_EQ(m.texture_id, 7u);
    EXPECT_FALSE(m.texture_dirty);
    // After an upload nothing is dirty, so no upload is due even 100 ms later.
    EXPECT_FALSE(upload_due(m, t0 + 100ms));  // nothing changed

    push_sweep(m, filled(475, 50));
    EXPECT_FALSE(upload_due(m, t0 + 10ms));
    push_sweep(m, filled(475, 60));
    EXPECT_FALSE(upload_due(m, t0 + 20ms));
    EXPECT_FALSE(upload_due(m, t0 + 32ms));
    // The first due time is 33 ms after last_upload, and 32 ms is not enough.
    EXPECT_TRUE(upload_due(m, t0 + 33ms));
    // mark_uploaded stores the time it is given, 40 ms, so the next wait counts from there: due at
    // 73 ms, not at 72.
    mark_uploaded(m, t0 + 40ms, 8);
    EXPECT_EQ(m.last_upload, t0 + 40ms);

    push_sweep(m, filled(475, 70));
    EXPECT_FALSE(upload_due(m, t0 + 72ms));
    EXPECT_TRUE(upload_due(m, t0 + 73ms));
}

}  // namespace
}  // namespace veltrana::scope

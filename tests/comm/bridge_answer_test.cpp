/*
 * Checks answer_request, which answers a CAT client's CI-V request from a BridgeMirror instead of
 * from the radio and says which command, if any, goes on to the link worker. It also checks
 * apply_update, which keeps the mirror in step with radio events and with commands the bridge
 * mirrors. Frames are built by hand: two FE bytes, the address it goes to, the address it comes
 * from, the body, then FD. Frequencies travel as five BCD bytes, least significant first, so 00 40
 * 07 14 00 reads 14,074,000 Hz.
 */
#include <gtest/gtest.h>

#include "comm/cat_bridge.hpp"

namespace veltrana::comm {
namespace {

// The same address the model table gives the IC-7300.
constexpr std::uint8_t kRadio = 0x94;
// The IC-7300's range: the bridge passes on a set frequency only if it lies inside this window.
const FrequencyRange kHfWindow{30'000, 74'800'000};

// Defaults to a frame from the controller at E0 to the radio.
Bytes request(std::initializer_list<std::uint8_t> body, std::uint8_t to = kRadio, std::uint8_t from = 0xE0) {
    Bytes out{0xFE, 0xFE, to, from};
    out.insert(out.end(), body.begin(), body.end());
    out.push_back(0xFD);
    return out;
}
// Swaps the addresses: the frame the radio would send back to the controller.
Bytes reply(std::initializer_list<std::uint8_t> body) { return request(body, 0xE0, kRadio); }

// An empty command means the request is answered but nothing is passed to the link worker.
struct Case {
    const char* name;
    Bytes request;
    Bytes reply;
    std::optional<RadioCommand> command;
};

// A fresh mirror holds 14.074 MHz, USB (01) with filter 1 and DATA off. Every set request is acked
// with FB, even the ones whose command is dropped. Reads of VFO B, and sets on it, get FA. Trace
// of the "below the window" frequency: 00 90 02 00 00 is 9 kHz plus 20 kHz, which is 29,000 Hz and
// under 30,000.
TEST(BridgeAnswer, RequestsAnsweredFromAFreshMirror) {
    const std::vector<Case> cases{
        {"read frequency", request({0x03}), reply({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}), {}},
        {"read mode", request({0x04}), reply({0x04, 0x01, 0x01}), {}},
        {"set frequency", request({0x05, 0x00, 0x00, 0x10, 0x07, 0x00}), reply({0xFB}),
         RadioCommand{cmd::SetFrequency{7'100'000}}},
        {"set frequency above the window", request({0x05, 0x00, 0x00, 0x30, 0x44, 0x01}), reply({0xFB}), {}},
        {"set frequency below the window", request({0x05, 0x00, 0x90, 0x02, 0x00, 0x00}), reply({0xFB}), {}},
        {"short set frequency", request({0x05, 0x00, 0x00, 0x10, 0x07}), reply({0xFB}), {}},
        {"ptt on", request({0x1C, 0x00, 0x01}), reply({0xFB}), RadioCommand{cmd::SetPtt{true}}},
        {"ptt off", request({0x1C, 0x00, 0x00}), reply({0xFB}), RadioCommand{cmd::SetPtt{false}}},
        {"ptt without data", request({0x1C, 0x00}), reply({0xFB}), {}},
        {"tuner", request({0x1C, 0x01, 0x01}), reply({0xFB}), {}},
        {"set mode", request({0x06, 0x03, 0x02}), reply({0xFB}), {}},
        {"unknown", request({0x19, 0x00}), reply({0xFB}), {}},
        {"vfo A frequency", request({0x25, 0x00}), reply({0x25, 0x00, 0x00, 0x40, 0x07, 0x14, 0x00}), {}},
        {"set vfo A frequency", request({0x25, 0x00, 0x00, 0x00, 0x10, 0x07, 0x00}), reply({0xFB}),
         RadioCommand{cmd::SetFrequency{7'100'000}}},
        {"set vfo A frequency out of window", request({0x25, 0x00, 0x00, 0x00, 0x30, 0x44, 0x01}), reply({0xFB}), {}},
        {"vfo B frequency", request({0x25, 0x01}), reply({0xFA}), {}},
        {"set vfo B frequency", request({0x25, 0x01, 0x00, 0x00, 0x10, 0x07, 0x00}), reply({0xFA}), {}},
        {"vfo A mode", request({0x26, 0x00}), reply({0x26, 0x00, 0x01, 0x00, 0x01}), {}},
        {"vfo B mode", request({0x26, 0x01}), reply({0xFA}), {}},
        {"set vfo A mode", request({0x26, 0x00, 0x03, 0x00, 0x01}), reply({0xFB}), {}},
        {"power state", request({0x18}), reply({0x18, 0x01}), {}},
        {"power off", request({0x18, 0x00}), reply({0xFB}), {}},
    };
    for (const Case& c : cases) {
        BridgeMirror mirror;
        const auto answer = answer_request(c.request, kRadio, kHfWindow, mirror);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->reply, c.reply) << c.name;
        EXPECT_EQ(answer->command, c.command) << c.name;
    }
}

// These get no answer at all, not even FB or FA. The last one is a frame to the radio with no
// command byte.
TEST(BridgeAnswer, FramesThatAreNoRequestGetNoAnswer) {
    BridgeMirror mirror;
    EXPECT_FALSE(answer_request(request({0x03}, 0xA4), kRadio, kHfWindow, mirror));        // another radio
    EXPECT_FALSE(answer_request(request({0x03}, kRadio, 0xE1), kRadio, kHfWindow, mirror));  // another controller
    EXPECT_FALSE(answer_request(reply({0x03, 0, 0, 0, 0, 0}), kRadio, kHfWindow, mirror));  // a radio's reply
    EXPECT_FALSE(answer_request(Bytes{0xFE, 0xFE, kRadio, 0xE0, 0xFD}, kRadio, kHfWindow, mirror));
}

// The 04 reply carries a third byte only when DATA is on: 01 02 01 is USB, filter 2, DATA on. The
// 26 reply always holds mode, DATA, filter.
TEST(BridgeAnswer, MirrorFollowsEventsCommandsAndTheClientsOwnFrequency) {
    BridgeMirror mirror;
    apply_update(mirror, RadioEvent{ev::Mode{2, 0x01, true}});
    EXPECT_EQ(answer_request(request({0x04}), kRadio, kHfWindow, mirror)->reply, reply({0x04, 0x01, 0x02, 0x01}));
    EXPECT_EQ(answer_request(request({0x26, 0x00}), kRadio, kHfWindow, mirror)->reply,
              reply({0x26, 0x00, 0x01, 0x01, 0x02}));

    // 3,650,120 Hz encodes as 20 01 65 03 00.
    apply_update(mirror, RadioEvent{ev::Frequency{3'650'120}});
    apply_update(mirror, RadioEvent{ev::Split{true}});  // dropped
    EXPECT_EQ(answer_request(request({0x03}), kRadio, kHfWindow, mirror)->reply,
              reply({0x03, 0x20, 0x01, 0x65, 0x03, 0x00}));

    apply_update(mirror, RadioCommand{cmd::SetMode{0x03, 3}});
    apply_update(mirror, RadioCommand{cmd::SetDataMode{false}});
    // 10,136,000 Hz encodes as 00 60 13 10 00.
    apply_update(mirror, RadioCommand{cmd::SetFrequency{10'136'000}});
    EXPECT_EQ(answer_request(request({0x04}), kRadio, kHfWindow, mirror)->reply, reply({0x04, 0x03, 0x03}));
    EXPECT_EQ(answer_request(request({0x03}), kRadio, kHfWindow, mirror)->reply,
              reply({0x03, 0x00, 0x60, 0x13, 0x10, 0x00}));

    // A client's own frequency is read back at once; one outside the window is not taken.
    answer_request(request({0x05, 0x00, 0x00, 0x10, 0x07, 0x00}), kRadio, kHfWindow, mirror);
    // 144.3 MHz is above the window, so the mirror keeps 7.1 MHz.
    answer_request(request({0x05, 0x00, 0x00, 0x30, 0x44, 0x01}), kRadio, kHfWindow, mirror);
    EXPECT_EQ(mirror.active().frequency, 7'100'000u);
}

// The state push writes VFO A, then VFO B (in DATA mode), then selects A again: a
// client that reads and then retunes must see VFO A, not B.
TEST(BridgeAnswer, MirrorAnswersForTheActiveVfoAfterTheStatePush) {
    // Replays the push: VFO A gets 7.074 MHz LSB with filter 2, VFO B gets 14.074 MHz USB with
    // DATA on, and A is selected last.
    BridgeMirror mirror;
    for (const RadioCommand& c :
         {RadioCommand{cmd::SelectVfo{false}}, RadioCommand{cmd::SetFrequency{7'074'000}},
          RadioCommand{cmd::SetMode{0x00, 2}}, RadioCommand{cmd::SetDataMode{false}}, RadioCommand{cmd::SelectVfo{true}},
          RadioCommand{cmd::SetFrequency{14'074'000}}, RadioCommand{cmd::SetMode{0x01, 1}},
          RadioCommand{cmd::SetDataMode{true}}, RadioCommand{cmd::SelectVfo{false}}}) {
        // Each command of the push must be one the bridge mirrors, or the mirror would miss it.
        ASSERT_TRUE(mirrored_by_bridge(c));
        apply_update(mirror, c);
    }
    const auto ask = [&](std::initializer_list<std::uint8_t> body) {
        return answer_request(request(body), kRadio, kHfWindow, mirror)->reply;
    };
    EXPECT_EQ(ask({0x03}), reply({0x03, 0x00, 0x40, 0x07, 0x07, 0x00}));
    EXPECT_EQ(ask({0x04}), reply({0x04, 0x00, 0x02}));

    // Reports and the VFO commands move the active VFO's values only.
    apply_update(mirror, RadioEvent{ev::ActiveVfo{true}});
    // B is now active, so the read shows B's USB, filter 1, DATA on.
    EXPECT_EQ(ask({0x04}), reply({0x04, 0x01, 0x01, 0x01}));
    apply_update(mirror, RadioEvent{ev::Frequency{14'076'000}});
    apply_update(mirror, RadioCommand{cmd::SwapVfo{}});
    // B had just been moved to 14.076 MHz; after the swap the active VFO holds A's 7.074 MHz.
    EXPECT_EQ(ask({0x03}), reply({0x03, 0x00, 0x40, 0x07, 0x07, 0x00}));
    apply_update(mirror, RadioCommand{cmd::EqualizeVfo{}});
    apply_update(mirror, RadioCommand{cmd::SelectVfo{false}});
    // Equalize copied the active values (7.074 MHz, LSB, filter 2) into A, so selecting A still
    // reads them.
    EXPECT_EQ(ask({0x03}), reply({0x03, 0x00, 0x40, 0x07, 0x07, 0x00}));
    EXPECT_EQ(ask({0x04}), reply({0x04, 0x00, 0x02}));
}

// With a radio at A4 and a window up to 1.3 GHz, the same 144.3 MHz request that was dropped above
// is now passed on. The ack goes back from A4.
TEST(BridgeAnswer, WindowFollowsTheModel) {
    BridgeMirror mirror;
    const FrequencyRange vhf{30'000, 1'300'000'000};
    const auto answer = answer_request(request({0x05, 0x00, 0x00, 0x30, 0x44, 0x01}, 0xA4), 0xA4, vhf, mirror);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->command, RadioCommand{cmd::SetFrequency{144'300'000}});
    EXPECT_EQ(answer->reply, request({0xFB}, 0xE0, 0xA4));
}

}  // namespace
}  // namespace veltrana::comm

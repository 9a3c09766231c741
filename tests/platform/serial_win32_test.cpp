// The Win32 serial layer on a real COM port: the test run maps one to the
// simulator running natively on a pseudo-terminal, and names it in
// VELTRANA_TEST_COM_PORT (e.g. COM7).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "comm/civ.hpp"
#include "comm/command_catalogue.hpp"
#include "platform/serial.hpp"

namespace veltrana::platform {
namespace {

// The one radio address used both to build the poll frame and to pick out the reply as coming from
// the radio.
constexpr std::uint8_t kAddress = 0x94;

// Gives an empty string when VELTRANA_TEST_COM_PORT is unset, which REQUIRE_COM_PORT takes as a
// reason to skip.
std::string com_port() {
    const char* name = std::getenv("VELTRANA_TEST_COM_PORT");
    return name ? name : "";
}

// Declares `port` in the calling test's own scope, so it must come before any use of `port`;
// GTEST_SKIP returns from that test body when no port is mapped.
#define REQUIRE_COM_PORT()                                                                       \
    const std::string port = com_port();                                                         \
    if (port.empty()) GTEST_SKIP() << "no COM port mapped to the simulator (VELTRANA_TEST_COM_PORT)"

TEST(Win32Serial, TheSimulatorEchoesAndAnswersOverTheComPort) {
    REQUIRE_COM_PORT();
    // Each baud rate gets its own opening of the port, held in `opened` only until the end of that
    // pass.
    for (const std::uint32_t baud : {19200u, 115200u}) {
        SCOPED_TRACE(baud);
        auto opened = open_serial_port(port, baud);
        ASSERT_TRUE(opened.port) << opened.error;
        const comm::Bytes ask = comm::poll_frame(comm::PollRequest::Frequency, kAddress);
        // write_all is asserted false on success, so a value that tests true would carry the
        // failure.
        ASSERT_FALSE(opened.port->write_all(ask));
        opened.port->flush();

        // Reads return chunks that need not line up with frames, so bytes go into the splitter and
        // only whole frames come out; the echo and the answer may arrive in either order or in one
        // read.
        comm::FrameSplitter splitter;
        bool echoed = false, answered = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!(echoed && answered) && std::chrono::steady_clock::now() < deadline) {
            std::uint8_t buffer[256];
            // A read that ends in Timeout carries no data and the loop simply tries again until
            // the 5 s deadline.
            const ReadResult r = opened.port->read(buffer);
            ASSERT_NE(r.status, ReadStatus::Error) << r.error;
            if (r.status == ReadStatus::Data) splitter.append(std::span(buffer, r.count));
            while (auto frame = splitter.next_frame()) {
                if (*frame == ask) echoed = true;
                // An answer must come from the radio at kAddress, be longer than five bytes and
                // hold 0x03 at index 4.
                if (comm::is_from_radio(*frame, kAddress) && frame->size() > 5 && (*frame)[4] == 0x03) answered = true;
            }
        }
        EXPECT_TRUE(echoed);
        EXPECT_TRUE(answered);
    }
}

// With nothing waiting, a read must end as Timeout within 500 ms rather than block.
TEST(Win32Serial, AReadWithNothingToReadReturnsAfterItsTimeOut) {
    REQUIRE_COM_PORT();
    auto opened = open_serial_port(port, 115200);
    ASSERT_TRUE(opened.port) << opened.error;
    std::uint8_t buffer[64];
    // Whatever an earlier test left is drained first.
    while (opened.port->read(buffer).status == ReadStatus::Data) {
    }
    const auto start = std::chrono::steady_clock::now();
    const ReadResult r = opened.port->read(buffer);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, ReadStatus::Timeout) << r.error;
    EXPECT_LT(took, std::chrono::milliseconds(500));
}

// Needs no mapped port: the error for an absent port must carry the system's text, never
// kPortInUseText, so the two cases can be told apart.
TEST(Win32Serial, AMissingPortFailsWithTheSystemsReason) {
    auto missing = open_serial_port("COM251", 115200);
    EXPECT_FALSE(missing.port);
    EXPECT_FALSE(missing.error.empty());
    EXPECT_NE(missing.error, kPortInUseText);
}

TEST(Win32Serial, APortHeldElsewhereIsInUse) {
    REQUIRE_COM_PORT();
    // Windows' serial drivers refuse a second opening; Wine's pass-through to a
    // Unix device does not.
    if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
        GTEST_SKIP() << "Wine does not keep a COM port to one holder";
    }
    // `first` stays open to the end of the test, so the second opening meets a port that is
    // already held.
    auto first = open_serial_port(port, 115200);
    ASSERT_TRUE(first.port) << first.error;
    auto second = open_serial_port(port, 115200);
    EXPECT_FALSE(second.port);
    EXPECT_EQ(second.error, kPortInUseText);
}

}  // namespace
}  // namespace veltrana::platform

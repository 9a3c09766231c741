// The in-process serial link the simulator serves on Windows, opened by name
// through open_serial_port() like any port.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/memory_port.hpp"
#include "platform/serial.hpp"

namespace veltrana::platform {
namespace {

std::vector<std::uint8_t> read_some(SerialPort& port) {
    std::array<std::uint8_t, 64> buffer{};
    const ReadResult r = port.read(buffer);
    if (r.status != ReadStatus::Data) return {};
    return {buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.count)};
}

TEST(MemoryPort, CarriesBytesBothWaysAndOpensForOneHolderAtATime) {
    MemoryPortPair pair = open_memory_port_pair();
    ASSERT_TRUE(pair.near_end);
    OpenedPort far = open_serial_port(pair.far_name, 115200);
    ASSERT_TRUE(far.port) << far.error;

    const std::vector<std::uint8_t> up{0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD};
    ASSERT_FALSE(far.port->write_all(up));
    EXPECT_EQ(read_some(*pair.near_end), up);
    const std::vector<std::uint8_t> down{0x01, 0x02};
    ASSERT_FALSE(pair.near_end->write_all(down));
    EXPECT_EQ(read_some(*far.port), down);
    // Nothing waiting: the read returns after its time-out, not an error.
    std::array<std::uint8_t, 8> buffer{};
    EXPECT_EQ(far.port->read(buffer).status, ReadStatus::Timeout);

    OpenedPort second = open_serial_port(pair.far_name, 115200);
    EXPECT_FALSE(second.port);
    EXPECT_EQ(second.error, kPortInUseText);

    // Closed, it opens again; what was sent meanwhile went nowhere.
    far.port.reset();
    ASSERT_FALSE(pair.near_end->write_all(down));
    OpenedPort again = open_serial_port(pair.far_name, 115200);
    ASSERT_TRUE(again.port) << again.error;
    EXPECT_EQ(again.port->read(buffer).status, ReadStatus::Timeout);
}

TEST(MemoryPort, TheFarEndFailsOnceTheNearEndIsGone) {
    MemoryPortPair pair = open_memory_port_pair();
    OpenedPort far = open_serial_port(pair.far_name, 115200);
    ASSERT_TRUE(far.port) << far.error;
    const std::string name = pair.far_name;
    pair.near_end.reset();

    std::array<std::uint8_t, 8> buffer{};
    EXPECT_EQ(far.port->read(buffer).status, ReadStatus::Error);
    const std::array<std::uint8_t, 1> byte{0x00};
    EXPECT_TRUE(far.port->write_all(byte));
    // The name is free again: it is looked up among the system's ports, which have none such.
    EXPECT_FALSE(open_serial_port(name, 115200).port);
}

}  // namespace
}  // namespace veltrana::platform

// Which radio addresses stay on a local network, and which get the warning
// that the protocol is not encrypted.
#include "comm/network_address.hpp"

#include <gtest/gtest.h>

namespace veltrana::comm {
namespace {

TEST(NetworkAddress, LocalAndOutsideAddresses) {
    const struct {
        const char* host;
        bool local;
    } cases[] = {
        // IPv4: each private range at its edges, and its neighbours outside.
        {"127.0.0.1", true},
        {"127.255.255.254", true},
        {"10.0.0.1", true},
        {"10.255.255.255", true},
        {"11.0.0.1", false},
        {"9.255.255.255", false},
        {"172.16.0.1", true},
        {"172.31.255.254", true},
        {"172.15.255.255", false},
        {"172.32.0.1", false},
        {"192.168.1.20", true},
        {"192.169.0.1", false},
        {"192.167.255.255", false},
        {"169.254.10.20", true},
        {"169.253.0.1", false},
        {"100.64.0.1", true},
        {"100.127.255.254", true},
        {"100.63.255.255", false},
        {"100.128.0.1", false},
        {"8.8.8.8", false},
        {"203.0.113.7", false},
        {" 192.168.0.5 ", true},
        // Not an IPv4 address: taken as a name with dots, so outside.
        {"192.168.1", false},
        {"192.168.1.256", false},
        {"192.168.1.20.5", false},
        // IPv6.
        {"::1", true},
        {"[::1]", true},
        {"fd12:3456:789a::20", true},
        {"fc00::1", true},
        {"fe80::1%eth0", true},
        {"febf::1", true},
        {"fec0::1", false},
        {"2001:db8::1", false},
        {"2a01:e0a:1:2:3:4:5:6", false},
        {"::ffff:192.168.1.20", true},
        {"::ffff:8.8.8.8", false},
        {"::", false},
        {"fe80:::1", false},
        {"1:2:3:4:5:6:7:8:9", false},
        // Names.
        {"localhost", true},
        {"ic705", true},
        {"ic705.local", true},
        {"radio.lan", true},
        {"shack.home.arpa", true},
        {"Radio.LOCAL.", true},
        {"radio.example.org", false},
        {"", true},
    };
    for (const auto& c : cases) EXPECT_EQ(address_is_local(c.host), c.local) << c.host;
}

}  // namespace
}  // namespace veltrana::comm

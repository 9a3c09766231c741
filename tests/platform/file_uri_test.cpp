// The file:// addresses the desktop portal answers with, back into paths.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/file_uri.hpp"

namespace veltrana::platform {
namespace {

TEST(FileUri, DecodesLocalAddressesAndRefusesTheRest) {
    using namespace std::string_literals;
    const struct {
        std::string uri;
        std::optional<std::string> path;
    } cases[] = {
        {"file:///tmp/appels/cq%20%C3%A9t%C3%A9.mp3", "/tmp/appels/cq été.mp3"},
        {"file://localhost/home/f4abc/m%c3%a9moires.csv", "/home/f4abc/mémoires.csv"},
        {"file:///a%25b%3Fc%23d", "/a%b?c#d"},
        {"file:///", "/"},
        {"file:///tmp/a%00b.csv", std::nullopt},    // the path would end at the NUL
        {"file:///tmp/a\0b.csv"s, std::nullopt},
        {"file:///tmp/..%2Fetc%2fpasswd", std::nullopt},  // an escaped separator
        {"file:///tmp/a%2", std::nullopt},          // broken escapes
        {"file:///tmp/a%", std::nullopt},
        {"file:///tmp/a%g0", std::nullopt},
        {"file:///tmp/a%+f", std::nullopt},
        {"file:///tmp/a% f", std::nullopt},
        {"file:///tmp/a%-1", std::nullopt},
        {"file:///tmp/a.csv?x=1", std::nullopt},    // a query or a fragment
        {"file:///tmp/a.csv#top", std::nullopt},
        {"file://server/share/a.csv", std::nullopt},  // another machine
        {"file://", std::nullopt},
        {"file:relative.csv", std::nullopt},
        {"FILE:///tmp/a.csv", std::nullopt},
        {"https://example.org/a.csv", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(file_uri_path(c.uri), c.path) << c.uri;
}

}  // namespace
}  // namespace veltrana::platform

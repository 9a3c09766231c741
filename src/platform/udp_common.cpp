#include <string>

#include "platform/udp.hpp"

namespace veltrana::platform {

std::string address_text(std::uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
           "." + std::to_string(a & 0xFF);
}

std::string endpoint_text(const UdpEndpoint& endpoint) {
    return address_text(endpoint.address) + ":" + std::to_string(endpoint.port);
}

}  // namespace veltrana::platform

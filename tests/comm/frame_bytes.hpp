#pragma once
// Small builders that keep the frame tables readable.
#include <initializer_list>

#include "comm/civ.hpp"

namespace veltrana::comm::testing {

inline constexpr std::uint8_t kRadio = 0x94;

// FE FE <radio> E0 <body> FD: a frame this program sends.
inline Bytes to_radio(std::initializer_list<std::uint8_t> body, std::uint8_t radio = kRadio) {
    Bytes frame{kPreamble, kPreamble, radio, kControllerAddress};
    frame.insert(frame.end(), body);
    frame.push_back(kEndOfFrame);
    return frame;
}

// FE FE E0 <radio> <body> FD: a frame the radio sends.
inline Bytes from_radio(std::initializer_list<std::uint8_t> body, std::uint8_t radio = kRadio) {
    Bytes frame{kPreamble, kPreamble, kControllerAddress, radio};
    frame.insert(frame.end(), body);
    frame.push_back(kEndOfFrame);
    return frame;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace veltrana::comm::testing

#pragma once
// The colour theme chosen by the user: stored with the settings, drawn by the views.
#include <cstdint>

namespace veltrana {

// Index order is the stored order ("Dark", "MediumDark", "Colorful", "Light").
enum class ThemeId : std::uint8_t { Dark = 0, MediumDark = 1, Colorful = 2, Light = 3 };

}  // namespace veltrana

#pragma once
#include "gui/view/desktop.hpp"

namespace veltrana::view {

// Every window's content, as the program shows it.
DesktopContents standard_contents();

// The non-ASCII texts the views draw, for the font atlas's glyph ranges.
std::string_view ui_symbol_text();

}  // namespace veltrana::view

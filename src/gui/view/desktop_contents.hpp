#pragma once
#include <memory>

#include "gui/view/desktop.hpp"

namespace veltrana::view {

struct TextureSink;

// Every window's content, as the program shows it. The waterfall image goes to
// `textures`; with none it is never uploaded (and not drawn).
DesktopContents standard_contents(std::shared_ptr<TextureSink> textures = nullptr);

// The non-ASCII texts the views draw, for the font atlas's glyph ranges.
std::string_view ui_symbol_text();

}  // namespace veltrana::view

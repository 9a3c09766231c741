#pragma once
// One copy of a glyph index for the fonts that have the same. ImGui indexes each
// font's glyphs by code point up to the highest one it holds, an emoji here: half
// a megabyte per font, and the fonts of one face at every size index the same
// glyphs in the same order. ImGui frees through shared_aware_free once enabled,
// which lets a copy go with the last font using it.
#include <imgui.h>

namespace veltrana::ui {

// Installs ImGui's allocation functions (malloc and a counting free); call before
// any thread but this one uses ImGui. Allocations made before stay valid.
void enable_shared_lookup_tables();

// Makes `font` use the IndexLookup of an earlier font of `atlas` with the same
// contents, freeing its own; false when there is none, or when not enabled. Call
// once the font's tables are final: ImGui only writes them when it builds them.
bool share_lookup_table(const ImFontAtlas& atlas, ImFont& font);

// Makes `font`, whose IndexLookup is still empty, use the one of an earlier font
// of `atlas` whose glyphs have the same code points in the same order (the table
// is made from nothing else), before a copy of its own is made; false when there
// is none, or when not enabled.
bool adopt_lookup_table(const ImFontAtlas& atlas, ImFont& font);

// Ends the advance index (IndexAdvanceX, half a megabyte per font when it reaches
// the emoji) after the last glyph whose advance differs from that of the glyph
// with the highest code point (the colour emoji, one width per size): ImGui
// measures what lies past the index with FallbackAdvanceX, which takes that
// width. A character the fonts lack past that point is then measured as wide
// as an emoji while drawn as the fallback glyph. Call once the tables are final.
void trim_advance_table(ImFont& font);

}  // namespace veltrana::ui

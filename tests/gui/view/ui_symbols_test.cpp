/*
 * Checks that the font atlas's symbol list contains every non-ASCII character found in the .cpp
 * and .hpp files under src/gui, src/database and src/comm, apart from ui_texts.cpp. It then checks
 * that every listed character has a real glyph in the default font. The sources are read as bytes
 * and decoded as UTF-8, so any code point above 0x7F that is not in the list is reported by its
 * hex value.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "gui/view/desktop_contents.hpp"
#include "headless_host.hpp"

namespace veltrana::testing {
namespace {

// The font atlas bakes only the symbols listed for it: every non-ASCII character the
// program's sources draw must be among them, and have a glyph.
TEST(UiSymbols, EverySymbolInTheSourcesIsBakedIntoTheAtlas) {
    std::set<char32_t> listed;
    for (char32_t c : ui::decode_utf8(view::ui_symbol_text())) listed.insert(c);
    std::set<char32_t> missing;
    for (const char* folder : {"src/gui", "src/database", "src/comm"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(VELTRANA_SOURCE_DIR) / folder)) {
            const auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".hpp") continue;
            if (entry.path().filename() == "ui_texts.cpp") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            for (char32_t c : ui::decode_utf8(text.str()))
                if (c > 0x7F && !listed.count(c)) missing.insert(c);
        }
    }
    std::ostringstream names;
    // Listing the missing code points in hex lets the failure message name each one.
    for (char32_t c : missing) names << " U+" << std::hex << static_cast<unsigned>(c);
    EXPECT_TRUE(missing.empty()) << "run scripts/ui_symbols.py; not listed:" << names.str();

    const ImFont* font = shared_fonts().default_font();
    for (char32_t c : listed) {
        if (c == 0xFE0F) continue;  // drawn as nothing
        // FindGlyphNoFallback gives null instead of the fallback glyph, so a character that was
        // not baked is caught.
        EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << "no glyph for U+" << std::hex
                                                                              << static_cast<unsigned>(c);
    }
}

}  // namespace
}  // namespace veltrana::testing

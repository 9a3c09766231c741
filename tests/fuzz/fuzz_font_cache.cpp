// libFuzzer target: the font cache file read at start. The input is the file's
// body behind a header that fits it (so the checks past the checksum are
// reached), or with its first byte odd the whole file as it is. A file is used
// only when every count and index in it holds: each font then finds each of its
// glyphs by code point, its fallback among them, and the atlas, saved again,
// loads back to the same fonts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/hash.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/fuzz_db.hpp"
#include "platform/ui/font_cache.hpp"

using namespace veltrana;
using namespace veltrana::ui;

namespace {

constexpr std::string_view kKey = "fuzz key";

// The header as the cache writes it: magic, format, byte order, key and payload
// sizes, checksum of what follows.
std::string with_header(std::string_view payload) {
    std::string body(kKey);
    body.append(payload);
    std::string file("VLTATLAS", 8);
    const auto put = [&](auto value) { file.append(reinterpret_cast<const char*>(&value), sizeof value); };
    put(std::uint32_t{1});
    put(std::uint32_t{0x01020304});
    put(std::uint64_t{kKey.size()});
    put(std::uint64_t{payload.size()});
    put(hash_bytes(body.data(), body.size()));
    return file + body;
}

void check_fonts(const ImFontAtlas& atlas) {
    FUZZ_CHECK(atlas.TexReady && atlas.TexWidth > 0 && atlas.TexHeight > 0);
    FUZZ_CHECK(atlas.TexPixelsAlpha8 != nullptr && atlas.TexPixelsRGBA32 != nullptr);
    FUZZ_CHECK(!atlas.Fonts.empty());
    for (const ImFont* font : atlas.Fonts) {
        FUZZ_CHECK(!font->Glyphs.empty());
        FUZZ_CHECK(font->FallbackGlyph >= font->Glyphs.begin() && font->FallbackGlyph < font->Glyphs.end());
        for (const ImFontGlyph& g : font->Glyphs) {
            const ImFontGlyph* found = font->FindGlyphNoFallback(static_cast<ImWchar>(g.Codepoint));
            FUZZ_CHECK(found != nullptr && found->Codepoint == g.Codepoint);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::ScratchFolder folder("veltrana-fuzz-font-cache");
    if (size < 1) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto path = folder / "fonts.cache";
    fuzz::write_file(path, (data[0] & 1) ? std::string(rest) : with_header(rest));

    ImFontAtlas atlas;
    font_cache::Extras extras;
    const font_cache::Result result = font_cache::load(path, kKey, atlas, extras);
    if (result != font_cache::Result::Loaded) {
        FUZZ_CHECK(atlas.Fonts.empty() && atlas.TexPixelsAlpha8 == nullptr && extras.entries.empty());
        return 0;
    }
    check_fonts(atlas);
    for (const font_cache::Entry& e : extras.entries) FUZZ_CHECK(e.font >= 0 && e.font < atlas.Fonts.Size);

    const auto again = folder / "again.cache";
    FUZZ_CHECK(!font_cache::save(again, kKey, atlas, extras).has_value());
    ImFontAtlas reloaded;
    font_cache::Extras reloaded_extras;
    FUZZ_CHECK(font_cache::load(again, kKey, reloaded, reloaded_extras) == font_cache::Result::Loaded);
    FUZZ_CHECK(reloaded.Fonts.Size == atlas.Fonts.Size);
    for (int i = 0; i < atlas.Fonts.Size; ++i) {
        FUZZ_CHECK(reloaded.Fonts[i]->Glyphs.Size == atlas.Fonts[i]->Glyphs.Size);
        FUZZ_CHECK(std::memcmp(reloaded.Fonts[i]->Glyphs.Data, atlas.Fonts[i]->Glyphs.Data,
                               atlas.Fonts[i]->Glyphs.size_in_bytes()) == 0);
    }
    FUZZ_CHECK(reloaded_extras.entries.size() == extras.entries.size());
    FUZZ_CHECK(reloaded_extras.colour_emoji == extras.colour_emoji);
    FUZZ_CHECK(font_cache::load(again, "another key", reloaded, reloaded_extras) == font_cache::Result::Stale);
    return 0;
}

#include "fonts.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <SDL.h>
#include <imgui_internal.h>  // IM_TABSIZE
#include <misc/freetype/imgui_freetype.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#if defined(VELTRANA_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

#include "colour_emoji.hpp"
#include "font_cache.hpp"
#include "font_tables.hpp"
#include "platform/utf8_path.hpp"

namespace veltrana::ui {
namespace {

constexpr char32_t kVariationSelector16 = 0xFE0F;
constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kKeycap = 0x20E3;

// Latin text plus the punctuation and arrows French UI texts commonly use.
constexpr std::pair<char32_t, char32_t> kLatinRanges[] = {
    {0x0020, 0x007E}, {0x00A0, 0x017F}, {0x2013, 0x2014}, {0x2018, 0x201E}, {0x2020, 0x2022},
    {0x2026, 0x2026}, {0x2030, 0x2030}, {0x2039, 0x203A}, {0x20AC, 0x20AC}, {0x2190, 0x2193},
    {0x25B2, 0x25B2}, {0x25BC, 0x25BC}, {0xFFFD, 0xFFFD},
};

// Font paths are UTF-8 text; on Windows the narrow file calls would read them
// in the ANSI code page.
bool file_exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(platform::utf8_path(path), ec);
}

#if !defined(_WIN32)
std::string first_existing(std::initializer_list<const char*> paths) {
    for (const char* p : paths) {
        if (file_exists(p)) return p;
    }
    return {};
}
#endif

#if defined(VELTRANA_HAVE_FONTCONFIG)
// fontconfig always answers with some font; accept it only when it is the
// family we asked for, so a missing font falls back to the known paths.
std::string fontconfig_lookup(FcConfig* config, const char* pattern_text, const char* family) {
    std::string result;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
    if (pattern != nullptr) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult res = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &res)) {
            FcChar8* file = nullptr;
            FcChar8* found_family = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
                FcPatternGetString(match, FC_FAMILY, 0, &found_family) == FcResultMatch &&
                FcStrCmpIgnoreCase(found_family, reinterpret_cast<const FcChar8*>(family)) == 0) {
                result = reinterpret_cast<const char*>(file);
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    return file_exists(result) ? result : std::string{};
}
#endif

// In one read: a stream iterator goes byte by byte (several ms per MB).
std::optional<std::vector<unsigned char>> read_file(const std::string& path) {
    std::ifstream in(platform::utf8_path(path), std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size <= 0) return std::nullopt;
    std::vector<unsigned char> data(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(data.data()), size)) return std::nullopt;
    return data;
}

// Which code points a plain (non-emoji) face has.
class FaceProbe {
public:
    explicit FaceProbe(const std::vector<unsigned char>& data) {
        if (FT_Init_FreeType(&library_) != 0) return;
        if (FT_New_Memory_Face(library_, data.data(), static_cast<FT_Long>(data.size()), 0, &face_) != 0) face_ = nullptr;
    }
    ~FaceProbe() {
        if (face_ != nullptr) FT_Done_Face(face_);
        if (library_ != nullptr) FT_Done_FreeType(library_);
    }
    FaceProbe(const FaceProbe&) = delete;
    FaceProbe& operator=(const FaceProbe&) = delete;
    bool has(char32_t cp) const { return face_ != nullptr && FT_Get_Char_Index(face_, cp) != 0; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

const char* kind_name(FontKind kind) {
    switch (kind) {
        case FontKind::Proportional: return "sans";
        case FontKind::Bold: return "sans-bold";
        case FontKind::Monospace: return "mono";
    }
    return "?";
}

// Adds zero-size glyphs to a built font and leaves it as ImFont::BuildLookupTable
// would (its second tab glyph included), but updates the lookup tables in place:
// rebuilt, they take a fresh megabyte per font (they reach the emoji code
// points), which costs tens of milliseconds for all the fonts on some machines.
void add_empty_glyphs(ImFont& font, std::initializer_list<char32_t> points, ImVec2 uv) {
    const int first = font.Glyphs.Size;
    for (char32_t c : points) {
        if (font.FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr) continue;
        font.AddGlyph(nullptr, static_cast<ImWchar>(c), 0, 0, 0, 0, uv.x, uv.y, uv.x, uv.y, 0.0f);
    }
    if (font.Glyphs.Size == first) return;
    // The cases the in-place update follows; anything else takes ImGui's own way.
    bool in_place = font.FindGlyphNoFallback(font.FallbackChar) != nullptr &&
                    font.FindGlyphNoFallback(' ') != nullptr && font.EllipsisChar != static_cast<ImWchar>(-1) &&
                    font.FindGlyphNoFallback(font.EllipsisChar) != nullptr;
    for (int i = first; i < font.Glyphs.Size; ++i) {
        in_place = in_place && static_cast<int>(font.Glyphs[i].Codepoint) < font.IndexLookup.Size;
    }
    if (!in_place) {
        font.BuildLookupTable();
        return;
    }
    ImFontGlyph tab = *font.FindGlyphNoFallback(' ');
    tab.Codepoint = '\t';
    tab.AdvanceX *= IM_TABSIZE;
    font.Glyphs.push_back(tab);
    for (int i = first; i < font.Glyphs.Size; ++i) {
        const ImFontGlyph& g = font.Glyphs[i];
        font.IndexAdvanceX[static_cast<int>(g.Codepoint)] = g.AdvanceX;
        font.IndexLookup[static_cast<int>(g.Codepoint)] = static_cast<ImWchar>(i);
        const unsigned page = g.Codepoint / 4096;
        font.Used4kPagesMap[page >> 3] |= static_cast<ImU8>(1u << (page & 7));
    }
    font.DirtyLookupTables = false;
    font.SetGlyphVisible(' ', false);
    font.SetGlyphVisible('\t', false);
    font.FallbackGlyph = font.FindGlyphNoFallback(font.FallbackChar);  // the glyphs may have moved
    font.FallbackAdvanceX = font.FallbackGlyph->AdvanceX;
    for (int i = first; i < font.Glyphs.Size; ++i) {
        float& advance = font.IndexAdvanceX[static_cast<int>(font.Glyphs[i].Codepoint)];
        if (advance < 0.0f) advance = font.FallbackAdvanceX;
    }
    font.EllipsisCharCount = 1;
    font.EllipsisWidth = font.EllipsisCharStep = font.FindGlyph(font.EllipsisChar)->X1;
}

// Milliseconds since the last call (or construction).
class StageClock {
public:
    double lap() {
        const auto now = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
        last_ = now;
        return ms;
    }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

constexpr const char* kCacheFileName = "font-atlas.bin";

// Raise whenever the build makes a different atlas from the same inputs (other
// ranges or emoji rules, other emoji scaling, other fixes after ImGui's
// build): files written by older builds then miss instead of showing the old.
constexpr std::uint32_t kBuildRules = 3;

// Everything that shapes the atlas, as bytes: the rules and library versions,
// the font files as found (path, size, modification time), the options and
// the code points of the registered texts.
std::string atlas_key(const ImFontAtlas& atlas, const FontOptions& options, const FontFiles& files,
                      const std::set<char32_t>& text_points, const std::set<char32_t>& presentation_points) {
    font_cache::Writer w;
    w.put_text("veltrana font atlas");
    w.put(kBuildRules);
    w.put_text(IMGUI_VERSION);
    w.put<std::int32_t>(IMGUI_VERSION_NUM);
    w.put<std::uint32_t>(sizeof(ImWchar));
    FT_Int major = 0, minor = 0, patch = 0;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) == 0) {
        FT_Library_Version(library, &major, &minor, &patch);
        FT_Done_FreeType(library);
    }
    w.put<std::int32_t>(major), w.put<std::int32_t>(minor), w.put<std::int32_t>(patch);
#if defined(_MSC_FULL_VER)
    w.put<std::int64_t>(_MSC_FULL_VER);
#elif defined(__VERSION__)
    w.put_text(__VERSION__);
#endif
    w.put(atlas.Flags);
    w.put<std::int32_t>(atlas.TexDesiredWidth);
    w.put<std::int32_t>(atlas.TexGlyphPadding);
    w.put<std::uint32_t>(atlas.FontBuilderFlags);
    for (const std::string* path : {&files.regular, &files.bold, &files.mono, &files.symbols, &files.emoji}) {
        w.put_text(*path);
        std::error_code ec;
        const auto file = platform::utf8_path(*path);
        const auto size = path->empty() ? std::uintmax_t{0} : std::filesystem::file_size(file, ec);
        const auto time = path->empty() ? std::filesystem::file_time_type{}
                                        : std::filesystem::last_write_time(file, ec);
        w.put<std::uint64_t>(ec ? ~std::uint64_t{0} : size);
        w.put<std::int64_t>(ec ? -1 : static_cast<std::int64_t>(time.time_since_epoch().count()));
    }
    w.put(options.default_size);
    for (const std::vector<float>* sizes : {&options.proportional_sizes, &options.bold_sizes, &options.mono_sizes}) {
        w.put<std::uint64_t>(sizes->size());
        for (float size : *sizes) w.put(size);
    }
    for (const std::set<char32_t>* set : {&text_points, &presentation_points}) {
        w.put<std::uint64_t>(set->size());
        for (char32_t c : *set) w.put<std::uint32_t>(c);
    }
    return w.take();
}

}  // namespace

std::vector<char32_t> decode_utf8(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = b0;
        if (b0 >= 0x80) {
            if ((b0 >> 5) == 0x6) {
                extra = 1, cp = b0 & 0x1F;
            } else if ((b0 >> 4) == 0xE) {
                extra = 2, cp = b0 & 0x0F;
            } else if ((b0 >> 3) == 0x1E) {
                extra = 3, cp = b0 & 0x07;
            } else {
                extra = -1;
            }
        }
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            ok = (b & 0xC0) == 0x80;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (!ok || cp > 0x10FFFF) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

namespace {

std::string pick(const std::filesystem::path& dir, const char* name) {
    const std::string path = platform::utf8_text(dir / name);
    return file_exists(path) ? path : std::string{};
}

}  // namespace

FontFiles shipped_font_files(const std::filesystem::path& dir) {
    if (dir.empty()) return {};
    return {pick(dir, "DejaVuSans.ttf"), pick(dir, "DejaVuSans-Bold.ttf"), pick(dir, "DejaVuSansMono.ttf"),
            pick(dir, "Symbola.ttf"), pick(dir, "NotoColorEmoji.ttf")};
}

FontFiles windows_font_files(const std::filesystem::path& fonts_dir) {
    if (fonts_dir.empty()) return {};
    return {pick(fonts_dir, "segoeui.ttf"), pick(fonts_dir, "segoeuib.ttf"), pick(fonts_dir, "consola.ttf"),
            pick(fonts_dir, "seguisym.ttf"), pick(fonts_dir, "seguiemj.ttf")};
}

FontFiles fill_missing(FontFiles files, const FontFiles& fallback) {
    for (auto [slot, other] : {std::pair{&files.regular, &fallback.regular}, std::pair{&files.bold, &fallback.bold},
                               std::pair{&files.mono, &fallback.mono}, std::pair{&files.symbols, &fallback.symbols},
                               std::pair{&files.emoji, &fallback.emoji}}) {
        if (slot->empty()) *slot = *other;
    }
    return files;
}

std::filesystem::path executable_fonts_dir() {
    // UTF-8 on every platform, with a trailing separator; null when unknown.
    char* base = SDL_GetBasePath();
    if (base == nullptr) return {};
    std::filesystem::path dir = platform::utf8_path(base) / "fonts";
    SDL_free(base);
    return dir;
}

FontFiles find_font_files() {
    // The fonts shipped beside the program first: on Windows they are the
    // program's own, and the system's stand in only for a missing one.
    FontFiles f = shipped_font_files(executable_fonts_dir());
#if defined(_WIN32)
    const wchar_t* windir = _wgetenv(L"WINDIR");
    const std::filesystem::path system_dir = std::filesystem::path(windir != nullptr ? windir : L"C:\\Windows") /
                                             L"Fonts";
    f = fill_missing(std::move(f), windows_font_files(system_dir));
#else
#if defined(VELTRANA_HAVE_FONTCONFIG)
    const bool all_shipped = !f.regular.empty() && !f.bold.empty() && !f.mono.empty() && !f.symbols.empty() &&
                             !f.emoji.empty();
    // One configuration for the five lookups: loading it is most of their cost.
    FcConfig* config = all_shipped ? nullptr : FcInitLoadConfigAndFonts();
    if (config != nullptr) {
        FontFiles found;
        found.regular = fontconfig_lookup(config, "DejaVu Sans:style=Book", "DejaVu Sans");
        found.bold = fontconfig_lookup(config, "DejaVu Sans:style=Bold", "DejaVu Sans");
        found.mono = fontconfig_lookup(config, "DejaVu Sans Mono:style=Book", "DejaVu Sans Mono");
        found.symbols = fontconfig_lookup(config, "Symbola", "Symbola");
        found.emoji = fontconfig_lookup(config, "Noto Color Emoji", "Noto Color Emoji");
        FcConfigDestroy(config);
        f = fill_missing(std::move(f), found);
    }
#endif
    if (f.regular.empty()) f.regular = first_existing({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    if (f.bold.empty()) f.bold = first_existing({"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"});
    if (f.mono.empty()) f.mono = first_existing({"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"});
    if (f.symbols.empty()) {
        f.symbols = first_existing({"/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf",
                                    "/usr/share/fonts/truetype/ancient-scripts/Symbola.ttf"});
    }
    if (f.emoji.empty()) f.emoji = first_existing({"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"});
#endif
    return f;
}

FontAtlas::FontAtlas() : atlas_(std::make_unique<ImFontAtlas>()) {
    enable_shared_lookup_tables();
    atlas_->UserData = this;
    // The texture ends at its last used row: rounding its height up to a power
    // of two left megabytes of empty rows in every copy of it.
    atlas_->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    // Anti-aliased lines as geometry (fringes of fading colour) instead of quads
    // sampling baked lines: on the CPU renderer the scope's trace segments cost
    // a bilinear lookup per pixel that way.
    atlas_->Flags |= ImFontAtlasFlags_NoBakedLines;
}

FontAtlas::~FontAtlas() = default;

void FontAtlas::add_ui_text(std::string_view utf8) {
    const auto points = decode_utf8(utf8);
    for (size_t i = 0; i < points.size(); ++i) {
        text_points_.insert(points[i]);
        if (i + 1 < points.size() && points[i + 1] == kVariationSelector16) presentation_points_.insert(points[i]);
    }
}

std::optional<std::string> FontAtlas::build(const FontOptions& options, const FontFiles& files) {
    if (built()) return std::string("atlas déjà construit");
    report_ = {};
    StageClock clock;
    std::string key;
    std::filesystem::path cache_file;
    if (!cache_dir_.empty()) {
        key = atlas_key(*atlas_, options, files, text_points_, presentation_points_);
        cache_file = cache_dir_ / kCacheFileName;
        font_cache::Extras extras;
        const font_cache::Result result = font_cache::load(cache_file, key, *atlas_, extras);
        report_.cache = result == font_cache::Result::Loaded    ? AtlasCache::Loaded
                        : result == font_cache::Result::Missing ? AtlasCache::Missing
                        : result == font_cache::Result::Stale   ? AtlasCache::Stale
                                                                : AtlasCache::Invalid;
        if (result == font_cache::Result::Loaded) {
            for (const font_cache::Entry& e : extras.entries) {
                entries_.push_back(Entry{static_cast<FontKind>(e.kind), e.size, atlas_->Fonts[e.font]});
            }
            emoji_points_.insert(extras.colour_emoji.begin(), extras.colour_emoji.end());
            default_font_ = entries_.front().font;
            report_.stages.cache_read = clock.lap();
            return std::nullopt;
        }
        report_.stages.cache_read = clock.lap();
    }

    std::vector<font_cache::Block> colour_blocks;
    if (auto error = build_fresh(options, files, &colour_blocks)) return error;
    if (cache_file.empty()) return std::nullopt;

    clock.lap();
    font_cache::Extras extras;
    for (const Entry& e : entries_) {
        const auto found = std::find(atlas_->Fonts.begin(), atlas_->Fonts.end(), e.font);
        extras.entries.push_back(font_cache::Entry{static_cast<std::uint8_t>(e.kind), e.size,
                                                   static_cast<std::int32_t>(found - atlas_->Fonts.begin())});
    }
    extras.colour_emoji.assign(emoji_points_.begin(), emoji_points_.end());
    extras.colour_blocks = std::move(colour_blocks);
    report_.cache_write_error = font_cache::save(cache_file, key, *atlas_, extras);
    report_.stages.cache_write = clock.lap();
    return std::nullopt;
}

std::optional<std::string> FontAtlas::build_fresh(const FontOptions& options, const FontFiles& files,
                                                  std::vector<font_cache::Block>* colour_blocks) {
    StageClock clock;
    auto load = [&](const std::string& path) -> std::vector<unsigned char>* {
        if (path.empty()) return nullptr;
        auto data = read_file(path);
        if (!data) return nullptr;
        file_data_.push_back(std::move(*data));
        return &file_data_.back();
    };
    auto* regular = load(files.regular);
    if (regular == nullptr) return "police introuvable : DejaVu Sans";
    auto* bold = load(files.bold);
    auto* mono = load(files.mono);
    auto* symbols = load(files.symbols);

    std::string emoji_error;
    std::unique_ptr<ColourEmojiFont> emoji;
    if (!files.emoji.empty()) emoji = ColourEmojiFont::open(files.emoji, &emoji_error);
    report_.stages.read_files = clock.lap();

    // Every code point the fonts must carry.
    std::set<char32_t> points = text_points_;
    for (auto [a, b] : kLatinRanges) {
        for (char32_t c = a; c <= b; ++c) points.insert(c);
    }
    points.insert(kVariationSelector16);

    // Colour for what is an emoji by nature (above U+1F000, or asked for with
    // U+FE0F) or what the text face lacks; never for ASCII-range keycap bases.
    const FaceProbe regular_probe(*regular);
    emoji_points_.clear();
    ranges_.clear();
    auto make_ranges = [this](const std::set<char32_t>& set) {
        std::vector<ImWchar>& r = ranges_.emplace_back();
        for (auto it = set.begin(); it != set.end();) {
            const char32_t first = *it;
            char32_t last = first;
            while (++it != set.end() && *it == last + 1) last = *it;
            r.push_back(static_cast<ImWchar>(first));
            r.push_back(static_cast<ImWchar>(last));
        }
        r.push_back(0);
        return static_cast<const ImWchar*>(r.data());
    };
    if (emoji) {
        for (char32_t c : points) {
            if (c < 0x2000 || c == kVariationSelector16 || c == kZeroWidthJoiner || c == kKeycap) continue;
            if (!emoji->has(c)) continue;
            if (c >= 0x1F000 || presentation_points_.count(c) != 0 || !regular_probe.has(c)) {
                if (emoji->bitmap(c) != nullptr) emoji_points_.insert(c);
            }
        }
    }

    std::set<char32_t> text_set;  // what the text faces draw
    for (char32_t c : points) {
        if (emoji_points_.count(c) == 0) text_set.insert(c);
    }
    const FaceProbe bold_probe(bold != nullptr ? *bold : *regular);
    const FaceProbe mono_probe(mono != nullptr ? *mono : *regular);
    std::optional<FaceProbe> symbols_probe;
    if (symbols != nullptr) symbols_probe.emplace(*symbols);
    // A merged face only gets the code points the faces before it lack, and is
    // left out when there are none: each face costs build time per size.
    auto missing_from = [&](std::initializer_list<const FaceProbe*> faces) {
        std::set<char32_t> out;
        for (char32_t c : text_set) {
            bool found = false;
            for (const FaceProbe* f : faces) found = found || f->has(c);
            if (!found && symbols_probe && symbols_probe->has(c)) out.insert(c);
        }
        return out;
    };
    const ImWchar* all_ranges = make_ranges(text_set);
    const ImWchar* regular_for_mono = nullptr;
    {
        std::set<char32_t> lacking;
        for (char32_t c : text_set) {
            if (!mono_probe.has(c) && regular_probe.has(c)) lacking.insert(c);
        }
        if (!lacking.empty()) regular_for_mono = make_ranges(lacking);
    }
    const auto sym_sans = missing_from({&regular_probe});
    const auto sym_bold = missing_from({&bold_probe});
    const auto sym_mono = missing_from({&mono_probe, &regular_probe});
    const ImWchar* symbols_for_sans = sym_sans.empty() ? nullptr : make_ranges(sym_sans);
    const ImWchar* symbols_for_bold = sym_bold.empty() ? nullptr : make_ranges(sym_bold);
    const ImWchar* symbols_for_mono = sym_mono.empty() ? nullptr : make_ranges(sym_mono);

    ImFontAtlas& atlas = *atlas_;
    auto add_source = [&](std::vector<unsigned char>* data, float size, bool merge, const char* name,
                          const ImWchar* ranges, unsigned builder_flags = 0) {
        ImFontConfig cfg;
        cfg.FontBuilderFlags = builder_flags;
        // Not owned, ImGui would copy the whole file for every source (the
        // symbol font alone 3 MB, 24 times); claimed as owned, it keeps our
        // pointer, and the flag is taken back at once so that it never frees it.
        cfg.FontDataOwnedByAtlas = true;
        cfg.MergeMode = merge;
        std::snprintf(cfg.Name, sizeof(cfg.Name), "%s", name);
        ImFont* font = atlas.AddFontFromMemoryTTF(data->data(), static_cast<int>(data->size()), size, &cfg, ranges);
        atlas.ConfigData.back().FontDataOwnedByAtlas = false;
        return font;
    };
    struct Custom {
        int rect;
        char32_t cp;
        int w, h;
    };
    std::vector<Custom> customs;
    auto add_font = [&](FontKind kind, float size) {
        std::vector<unsigned char>* primary = regular;
        std::vector<std::pair<std::vector<unsigned char>*, const ImWchar*>> merged;
        const ImWchar* symbol_ranges = symbols_for_sans;
        if (kind == FontKind::Bold && bold != nullptr) {
            primary = bold;
            symbol_ranges = symbols_for_bold;
        }
        if (kind == FontKind::Monospace && mono != nullptr) {
            primary = mono;
            symbol_ranges = symbols_for_mono;
            if (regular_for_mono != nullptr) merged.emplace_back(regular, regular_for_mono);
        }
        if (symbols != nullptr && symbol_ranges != nullptr) merged.emplace_back(symbols, symbol_ranges);
        char name[40];
        std::snprintf(name, sizeof(name), "%s %.0f", kind_name(kind), size);
        // DejaVu Sans Mono's own hinting squeezes the accents of capitals into one
        // flat line at the wiki's 13 px ("CONTRÔLE" read "CONTROLE"); the light
        // auto-hinter keeps their shape.
        const unsigned flags = kind == FontKind::Monospace ? ImGuiFreeTypeBuilderFlags_LightHinting : 0u;
        ImFont* font = add_source(primary, size, false, name, all_ranges, flags);
        for (auto [data, ranges] : merged) add_source(data, size, true, name, ranges, flags);
        if (font == nullptr) return;
        entries_.push_back(Entry{kind, size, font});
        const int h = std::max(1, static_cast<int>(std::lround(size)));
        for (char32_t c : emoji_points_) {
            const EmojiBitmap* src = emoji->bitmap(c);
            const int w = std::max(1, static_cast<int>(std::lround(static_cast<double>(h) * src->width / src->height)));
            const float advance = static_cast<float>(w) + std::max(1.0f, std::round(size * 0.08f));
            const int rect = atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>(c), w, h, advance, ImVec2(0, 0));
            customs.push_back(Custom{rect, c, w, h});
        }
    };
    add_font(FontKind::Proportional, options.default_size);
    for (float s : options.proportional_sizes) {
        if (s != options.default_size) add_font(FontKind::Proportional, s);
    }
    add_font(FontKind::Bold, options.default_size);
    for (float s : options.bold_sizes) {
        if (s != options.default_size) add_font(FontKind::Bold, s);
    }
    for (float s : options.mono_sizes) add_font(FontKind::Monospace, s);
    if (entries_.empty()) return "aucune police chargée";
    report_.stages.probe = clock.lap();

    if (!atlas.Build()) {
        entries_.clear();
        return "construction de l'atlas de polices échouée";
    }
    report_.stages.rasterize = clock.lap();

    // Colour pixels go into the RGBA copy the renderers upload.
    unsigned char* pixels = nullptr;
    int tex_w = 0, tex_h = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &tex_w, &tex_h);
    // Emoji by emoji, each bitmap's sums made once for all its sizes.
    std::stable_sort(customs.begin(), customs.end(), [](const Custom& a, const Custom& b) { return a.cp < b.cp; });
    EmojiSums sums;
    std::optional<char32_t> summed;
    for (const Custom& c : customs) {
        const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(c.rect);
        if (r == nullptr || !r->IsPacked()) continue;
        if (summed != c.cp) sums.assign(*emoji->bitmap(c.cp)), summed = c.cp;
        scale_emoji(sums, c.w, c.h, pixels + (static_cast<size_t>(r->Y) * tex_w + r->X) * 4, tex_w);
        colour_blocks->push_back(font_cache::Block{r->X, r->Y, c.w, c.h});
    }
    report_.stages.emoji = clock.lap();

    for (Entry& e : entries_) {
        ImFont* font = e.font;
        // U+FE0F (and a joiner) must draw as nothing, not as the fallback glyph.
        add_empty_glyphs(*font, {kVariationSelector16, kZeroWidthJoiner}, atlas.TexUvWhitePixel);
        // Emoji sit on the baseline like capitals, reaching slightly below it.
        for (ImFontGlyph& g : font->Glyphs) {
            if (emoji_points_.count(static_cast<char32_t>(g.Codepoint)) == 0) continue;
            g.Colored = 1;
            const float h = g.Y1 - g.Y0;
            const float top = std::round(font->Ascent - h * 0.88f);
            g.Y0 = top;
            g.Y1 = top + h;
        }
    }
    for (ImFont* font : atlas.Fonts) {
        (void)share_lookup_table(atlas, *font);
        trim_advance_table(*font);
    }
    default_font_ = entries_.front().font;
    // The font files (the colour emoji one alone is ~10 MB) are only needed to build.
    atlas.ClearInputData();
    file_data_.clear();
    report_.stages.finish = clock.lap();
    return std::nullopt;
}

ImFont* FontAtlas::font(FontKind kind, float size) const {
    ImFont* best = nullptr;
    float best_diff = 0;
    for (const Entry& e : entries_) {
        if (e.kind != kind) continue;
        const float diff = std::fabs(e.size - size);
        if (best == nullptr || diff < best_diff) {
            best = e.font;
            best_diff = diff;
        }
    }
    return best != nullptr ? best : default_font_;
}

ImFont* font(FontKind kind, float size) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (atlas != nullptr && atlas->UserData != nullptr) {
        if (ImFont* f = static_cast<const FontAtlas*>(atlas->UserData)->font(kind, size)) return f;
    }
    return ImGui::GetFont();
}

}  // namespace veltrana::ui

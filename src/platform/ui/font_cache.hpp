#pragma once
// A built font atlas on disk, so that later starts skip FreeType: the texture
// (ImGui's alpha texture plus the colour blocks of the RGBA copy), every font's
// glyphs and metrics, and what FontAtlas keeps beside them. The file carries
// the key of everything that shaped the atlas and a checksum; a file that
// fails either is not used.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace veltrana::ui::font_cache {

// Values appended as bytes, in the machine's own order: the file never leaves it.
class Writer {
public:
    template <class T>
    void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        put_bytes(&value, sizeof value);
    }
    void put_bytes(const void* data, std::size_t size) { bytes_.append(static_cast<const char*>(data), size); }
    void put_text(std::string_view text) {
        put<std::uint64_t>(text.size());
        put_bytes(text.data(), text.size());
    }
    void reserve(std::size_t size) { bytes_.reserve(size); }
    const std::string& bytes() const { return bytes_; }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

struct Entry {
    std::uint8_t kind;
    float size;
    std::int32_t font;  // index in ImFontAtlas::Fonts
};

// Texels of the RGBA texture that are not the white-with-alpha ImGui derives
// from its alpha texture: the colour emoji.
struct Block {
    std::int32_t x, y, w, h;
};

struct Extras {
    std::vector<Entry> entries;
    std::vector<char32_t> colour_emoji;
    std::vector<Block> colour_blocks;  // written, not read back
};

enum class Result { Loaded, Missing, Stale, Invalid };

// The atlas must be built, its input data cleared, its RGBA texture made.
// Returns an error text when the file could not be written.
std::optional<std::string> save(const std::filesystem::path& file, std::string_view key, const ImFontAtlas& atlas,
                                const Extras& extras);

// Fills `atlas` (new, nothing added) and `extras` when the file is whole and
// was made for `key`; leaves both untouched otherwise.
Result load(const std::filesystem::path& file, std::string_view key, ImFontAtlas& atlas, Extras& extras);

}  // namespace veltrana::ui::font_cache

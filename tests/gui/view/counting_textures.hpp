#pragma once
// A texture sink that keeps a copy of every image it is given, so tests see
// what would have reached the graphics side and when.
#include <cstdint>
#include <cstring>
#include <vector>

#include "gui/scope/palette.hpp"
#include "gui/view/scope_view.hpp"

namespace veltrana::test {

class CountingTextures final : public view::TextureSink {
public:
    struct Image {
        std::uint64_t id;
        int width, height;
        std::vector<std::uint8_t> pixels;
        scope::Rgba pixel(int row, int column) const {
            scope::Rgba c;
            std::memcpy(&c, pixels.data() + (static_cast<std::size_t>(row) * width + column) * 4, 4);
            return c;
        }
    };

    std::uint64_t create(const std::uint8_t* rgba, int width, int height) override {
        const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
        created.push_back({next_id, width, height, std::vector<std::uint8_t>(rgba, rgba + bytes)});
        return next_id++;
    }
    bool update(std::uint64_t texture, const std::uint8_t* rgba, int width, int height) override {
        const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
        updated.push_back({texture, width, height, std::vector<std::uint8_t>(rgba, rgba + bytes)});
        return true;
    }
    void release(std::uint64_t texture) override { released.push_back(texture); }

    std::vector<Image> created;
    std::vector<Image> updated;  // new pixels for a texture of the same size
    std::vector<std::uint64_t> released;
    std::uint64_t next_id = 41;
};

}  // namespace veltrana::test

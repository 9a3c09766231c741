#pragma once
// The pointer's shape, one for all windows: the window under the pointer sets
// it from what its ImGui frame asked for.
#include <SDL.h>
#include <imgui.h>

#include <array>

namespace veltrana::ui {

class PointerShape {
public:
    PointerShape() = default;
    PointerShape(const PointerShape&) = delete;
    PointerShape& operator=(const PointerShape&) = delete;
    ~PointerShape() { release(); }

    // `wanted` as ImGui::GetMouseCursor gives it; hidden when ImGui draws its own.
    void show(ImGuiMouseCursor wanted, bool drawn_by_imgui);
    // Frees the shapes; SDL video must still be running.
    void release();

private:
    std::array<SDL_Cursor*, ImGuiMouseCursor_COUNT> cursors_{};
    SDL_Cursor* current_ = nullptr;
    bool shown_ = true;
};

}  // namespace veltrana::ui

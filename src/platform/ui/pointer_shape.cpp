/*
 * Maps the cursor ImGui wants to an SDL system cursor, which is created on first use and cached
 * per shape until release. SDL is called only when the shape or the shown state changes.
 */
#include "pointer_shape.hpp"

namespace veltrana::ui {

void PointerShape::show(ImGuiMouseCursor wanted, bool drawn_by_imgui) {
    if (drawn_by_imgui || wanted == ImGuiMouseCursor_None) {
        if (shown_) SDL_ShowCursor(SDL_FALSE);
        shown_ = false;
        return;
    }
    // The table follows ImGuiMouseCursor's order, so an ImGui cursor value indexes it directly.
    static constexpr SDL_SystemCursor kSystem[ImGuiMouseCursor_COUNT] = {
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_SIZEALL,
        SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENESW,
        SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_HAND,     SDL_SYSTEM_CURSOR_NO};
    // A value outside ImGui's cursor range falls back to the arrow.
    const int index = wanted >= 0 && wanted < ImGuiMouseCursor_COUNT ? wanted : ImGuiMouseCursor_Arrow;
    SDL_Cursor*& cursor = cursors_[static_cast<std::size_t>(index)];
    // If creation fails the slot stays null, the previous shape remains, and creation is tried
    // again on the next call.
    if (cursor == nullptr) cursor = SDL_CreateSystemCursor(kSystem[index]);
    if (cursor != nullptr && cursor != current_) {
        SDL_SetCursor(cursor);
        current_ = cursor;
    }
    if (!shown_) SDL_ShowCursor(SDL_TRUE);
    shown_ = true;
}

void PointerShape::release() {
    for (SDL_Cursor*& cursor : cursors_) {
        if (cursor != nullptr) SDL_FreeCursor(cursor);
        cursor = nullptr;
    }
    current_ = nullptr;
}

}  // namespace veltrana::ui

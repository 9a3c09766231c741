#pragma once
// Each native window's content is one ImGui window covering the whole display,
// without decorations: the native window has the title bar. The test driver
// draws the same way so headless tests see what the program shows.
#include <imgui.h>

namespace veltrana::ui {

inline void begin_content_window(const char* id = "##content") {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    // The native window is the frame: no rounded corners or border of our own.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(id, nullptr, flags);
    ImGui::PopStyleVar(2);
}

inline void end_content_window() { ImGui::End(); }

}  // namespace veltrana::ui

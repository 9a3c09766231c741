#pragma once
// The desktop drawn into headless ImGui contexts: one test driver per native
// window, opened on its first request and dropped when a frame skips it.
#include <imgui_internal.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gui/view/desktop_contents.hpp"
#include "gui/view/desktop_host.hpp"
#include "platform/ui/fonts.hpp"
#include "platform/ui/test_driver.hpp"

namespace veltrana::testing {

inline ui::FontAtlas& shared_fonts() {
    static ui::FontAtlas* fonts = [] {
        auto* f = new ui::FontAtlas();
        f->add_ui_text(view::ui_symbol_text());
        if (auto e = f->build()) ADD_FAILURE() << *e;
        return f;
    }();
    return *fonts;
}

class HeadlessHost final : public view::DesktopHost {
public:
    // Each window's context the size of its native window (else 800 x 600).
    bool sized_contexts = false;
    struct Window {
        std::unique_ptr<ui::TestDriver> driver;
        view::WindowRequest first_request;
        view::WindowRequest last_request;
        ImVec2 asked_size{};          // the last inner size requested
        view::NativeWindowInfo info;  // what the test says the window is doing
        int built = 0;                // frames that drew its content
        std::string text;             // with `log_text`: the text its last built frame showed
    };

    bool begin_window(std::string_view key, const view::WindowRequest& request,
                      view::NativeWindowInfo& info) override {
        auto& w = windows[std::string(key)];
        if (!w.driver) {
            w.first_request = request;
            // A new native window takes the requested size, at least the minimum.
            const ImVec2 size = request.inner_size.value_or(ImVec2{400, 300});
            w.info.inner_size = {std::max(size.x, request.min_size.x), std::max(size.y, request.min_size.y)};
            w.driver = std::make_unique<ui::TestDriver>(shared_fonts(),
                                                        sized_contexts ? w.info.inner_size : ImVec2{800, 600});
            w.info.outer_position = request.position.value_or(ImVec2{10, 10});
        }
        w.last_request = request;
        if (request.inner_size) w.asked_size = *request.inner_size;
        drawn.insert(std::string(key));
        info = w.info;
        w.info.close_requested = false;
        w.info.space_pressed = false;
        if (keep.count(std::string(key)) && w.built > 0) {
            info.kept = true;  // as the real host does when only other windows have news
            current = nullptr;
            return true;
        }
        ++w.built;
        w.driver->begin_frame();
        current = w.driver.get();
        if (log_text) {
            // ImGui ends its log with the first top-level window that ends (the
            // window's content) and hands the text to the clipboard: kept here.
            w.text.clear();
            ImGuiIO& io = ImGui::GetIO();
            io.ClipboardUserData = &w.text;
            io.SetClipboardTextFn = [](void* text, const char* logged) {
                static_cast<std::string*>(text)->append(logged);
            };
            // Depth 0: logging must not open tree nodes the user did not open.
            ImGui::LogToClipboard(0);
        }
        return true;
    }
    void end_window() override {
        if (current != nullptr) {
            ImGui::LogFinish();
            current->end_frame();
        }
        current = nullptr;
    }
    void focus_window(std::string_view key) override { focused.emplace_back(key); }
    bool space_released() const override { return space_up; }

    // The space bar's native key event, as the real host routes it: into the
    // window's own context, and seen once for all windows.
    void space_key(const std::string& key, bool down) {
        auto& w = windows.at(key);
        w.driver->queue([down](ImGuiIO& io) { io.AddKeyEvent(ImGuiKey_Space, down); });
        if (down) {
            w.info.space_pressed = true;
        } else {
            space_up = true;
        }
    }
    // The program's last focused window lost the focus to another program.
    void lose_focus() {
        for (auto& [key, w] : windows) {
            if (w.info.focused) w.driver->queue([](ImGuiIO& io) { io.AddFocusEvent(false); });
            w.info.focused = false;
        }
        space_up = true;
    }

    // Drops the windows the last frame did not draw, as the real host does.
    void end_frame() {
        for (auto it = windows.begin(); it != windows.end();) {
            it = drawn.count(it->first) ? std::next(it) : windows.erase(it);
        }
        drawn.clear();
        space_up = false;
    }
    bool has(const std::string& key) const { return windows.count(key) > 0; }

    std::map<std::string, Window> windows;
    std::set<std::string> drawn;
    std::set<std::string> keep;  // windows reported as kept once built
    std::vector<std::string> focused;
    bool space_up = false;  // this frame
    bool log_text = false;  // keep each window's shown text (ImGui's log of the frame)
    ui::TestDriver* current = nullptr;
};

}  // namespace veltrana::testing

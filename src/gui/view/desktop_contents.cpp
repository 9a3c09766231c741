#include "gui/view/desktop_contents.hpp"

#include "gui/view/bands_panel.hpp"
#include "gui/view/call_launcher_window.hpp"
#include "gui/view/connection_buttons.hpp"
#include "gui/view/csv_window.hpp"
#include "gui/view/cw_keyer_window.hpp"
#include "gui/view/gains_panel.hpp"
#include "gui/view/memory_manager.hpp"
#include "gui/view/reception_panel.hpp"
#include "gui/view/scope_view.hpp"
#include "gui/view/tool_windows.hpp"
#include "gui/view/vfo_panel.hpp"

namespace veltrana::view {

using app::App;
using app::WindowId;

namespace {

// Space bar push-to-talk for the windows that have no key rule of their own:
// the press, from the native key event, in the focused window while nothing in
// it is in use. The release is the desktop's, from any window.
void space_bar(App& app, const NativeWindowInfo& info) {
    if (!info.space_pressed || !info.focused || ImGui::IsAnyItemActive() || ImGui::GetIO().WantTextInput) return;
    app.space_key(true);
}

}  // namespace

DesktopContents standard_contents(std::shared_ptr<TextureSink> textures) {
    DesktopContents c;
    // What the panels keep from one frame to the next, shared by their window's content and input.
    struct PanelStates {
        VfoPanelState vfo;
        BandsPanelState bands;
        MemoryManagerState memories;
    };
    auto panels = std::make_shared<PanelStates>();
    c.connection_buttons = [](App& app) { draw_connection_buttons(app); };
    auto set = [&](WindowId id, ContentFn fn) { c.windows[app::index_of(id)] = std::move(fn); };
    set(WindowId::Wiki, [](App& app, const NativeWindowInfo& i) { draw_wiki(app); space_bar(app, i); });
    set(WindowId::Config, [](App& app, const NativeWindowInfo& i) { draw_config(app); space_bar(app, i); });
    set(WindowId::Memories, [panels](App& app, const NativeWindowInfo& i) {
        draw_memory_manager(app, panels->memories);
        space_bar(app, i);
    });
    set(WindowId::Csv, [](App& app, const NativeWindowInfo& i) { draw_csv_window(app); space_bar(app, i); });
    set(WindowId::Gains, [](App& app, const NativeWindowInfo& i) { draw_gains_panel(app); space_bar(app, i); });
    set(WindowId::Keyer, [](App& app, const NativeWindowInfo& i) {
        draw_call_launcher(app);
        space_bar(app, i);
    });
    // No space bar push-to-talk here: the space is part of the text sent.
    set(WindowId::CwKeyer, [](App& app, const NativeWindowInfo& i) { draw_cw_keyer(app, i.focused); });
    set(WindowId::Menu, [](App& app, const NativeWindowInfo& i) { draw_menu(app); space_bar(app, i); });
    set(WindowId::Vfo, [panels](App& app, const NativeWindowInfo& i) {
        draw_vfo_panel(app, panels->vfo);
        vfo_window_input(app, panels->vfo, i.raw_wheel_y, i.hovered || i.focused, i.space_pressed);
    });
    set(WindowId::Mid, [](App& app, const NativeWindowInfo& i) { draw_mid_panel(app); space_bar(app, i); });
    set(WindowId::Right, [panels](App& app, const NativeWindowInfo& i) {
        draw_bands_panel(app, panels->bands, open_url);
        space_bar(app, i);
    });
    set(WindowId::Scope, [textures](App& app, const NativeWindowInfo& i) {
        draw_scope_view(app, textures.get());
        scope_window_input(app, i.raw_wheel_y, i.hovered, i.focused);
        space_bar(app, i);
    });
    set(WindowId::Clock, [](App& app, const NativeWindowInfo& i) { draw_clock(app); space_bar(app, i); });
    return c;
}

}  // namespace veltrana::view

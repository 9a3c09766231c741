#include "gui/view/desktop.hpp"

#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <ostream>

#include "gui/view/theme.hpp"
#include "gui/view/toggle_button.hpp"
#include "gui/view/view_helpers.hpp"
#include "platform/ui/content_window.hpp"
#include "platform/ui/fonts.hpp"

namespace veltrana::view {

using app::WindowId;

namespace {

constexpr float kSizeJitter = 2.0f;
constexpr ImU32 kBarFill = IM_COL32(20, 20, 25, 255);
constexpr float kBarHeight = 45;
constexpr float kNoticeLine = 26;  // the line below the bar for memories.db's notice

}  // namespace

std::string resize_line(std::string_view label, float width, float height) {
    char buf[128];
    std::snprintf(buf, sizeof buf, " -> L: %.1f, H: %.1f", static_cast<double>(width), static_cast<double>(height));
    return "Resize " + std::string(label) + buf;
}

void status_led(bool on) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy({14, 14});
    const ImVec2 c{p.x + 7, p.y + 7};
    auto* dl = ImGui::GetWindowDrawList();
    // The halo's premultiplied colours, composed onto the bar's fill under it.
    const ImU32 halo = on ? premultiplied_over(kBarFill, 0, 99, 47, 40) : premultiplied_over(kBarFill, 98, 19, 17, 40);
    dl->AddCircleFilled(c, 6.5f, halo);
    dl->AddCircleFilled(c, 4.0f, on ? rgb(0, 230, 118) : rgb(229, 57, 53));
    dl->AddCircle(c, 4.0f, rgb(30, 30, 35), 0, 1.0f);
}

StatusLine status_line(const app::App& app) {
    const auto& r = app.radio;
    // The transmit time-out comes first, as it is short-lived: its countdown,
    // then for a while what it did.
    if (const auto left = app.tx_countdown()) {
        return {r.radio_alive, "⏱ Coupure TX dans " + std::to_string(*left) + " s", rgb(239, 83, 80)};
    }
    if (auto notice = app.fresh_tx_notice()) return {r.radio_alive, "⏱ " + *notice, rgb(255, 152, 0)};
    // In demo mode the port is the simulator's pty, a name that tells the user nothing.
    // Over the network the radio's address stands for the port, and there is no baud rate.
    const bool network = app.uses_network();
    const std::string port = app.demo_port ? std::string(kBuiltInSimulatorText)
                             : network     ? app.network_address()
                                           : app.connection_port();
    if (!r.connected) return {false, "OFFLINE (Prêt sur " + port + ")", rgb(220, 220, 220)};
    if (!r.radio_alive) return {false, "ONLINE (" + port + " Connecté - Poste OFF)", rgb(255, 145, 0)};
    const std::string speed = network ? " réseau)" : " @ " + std::to_string(app.settings.baud_rate) + " bauds)";
    return {true,
            "ONLINE (" + std::string(comm::model_info(app.settings.selected_radio).display_name) + " : " + port + speed,
            rgb(0, 255, 0)};
}

Desktop::Desktop(app::App& app, DesktopHost& host, DesktopContents contents)
    : app_(app), host_(host), contents_(std::move(contents)) {}

bool Desktop::draw_frame() {
    // Bookkeeping: the focus of this frame, and whether the main window closes.
    app_.focused_window.reset();
    // The main bar is placed once, at its first drawing; afterwards the user moves it.
    WindowRequest root_request;
    root_request.title = app::main_window_title();
    const int lines = (app_.store_notice().empty() ? 0 : 1) + (link_notice_below_ ? 1 : 0);
    if (!root_placed_) {
        root_request.position = ImVec2{0, 0};
        root_request.inner_size = ImVec2{900, kBarHeight + lines * kNoticeLine};
        root_placed_ = true;
        root_lines_ = lines;
    } else if (lines != root_lines_) {
        // Taller by a line for each notice below the bar; back to the bar after them.
        const float wanted = kBarHeight + lines * kNoticeLine;
        const float height = lines > root_lines_ ? std::max(root_size_.y, wanted) : wanted;
        // A window the user made taller keeps its height.
        if (lines > root_lines_ || root_size_.y <= kBarHeight + root_lines_ * kNoticeLine)
            root_request.inner_size = ImVec2{root_size_.x, height};
        root_lines_ = lines;
    }
    NativeWindowInfo root;
    const bool root_open = host_.begin_window(kMainWindowKey, root_request, root);
    if (root_open) {
        root_size_ = root.inner_size;
        if (root.focused) app_.focused_window = std::string(kMainWindowKey);
        if (!root.kept) {
            apply_theme(app_.settings.theme);
            draw_main_bar(root);
        }
        host_.end_window();
    }
    const bool main_closing = root.close_requested || close_requested_;

    for (std::size_t i = 0; i < app::kWindowCount; ++i) draw_floating(static_cast<WindowId>(i), main_closing);
    raise_windows();
    // After the windows, which may have taken a press of this same frame.
    if (host_.space_released()) app_.space_released();
    if (!main_closing) return true;
    // A failed save is told before the windows go, once; closing again ends
    // the program. The session ending waits for nobody.
    if (close_forced_) return false;
    if (app_.close_for_exit()) return false;
    close_requested_ = false;
    return true;
}

void Desktop::draw_main_bar(const NativeWindowInfo& root) {
    ui::begin_content_window();
    // The bar's own fill and 8 px margin, inside the native window's content.
    const ImVec2 wp = ImGui::GetWindowPos();
    const float bar_bottom = wp.y + 8 + 22 + 8;
    ImGui::GetWindowDrawList()->AddRectFilled(wp, {wp.x + ImGui::GetWindowWidth(), bar_bottom}, kBarFill);
    ImGui::SetCursorScreenPos({wp.x + 8, wp.y + 8});
    auto& w_menu = app_.window(WindowId::Menu);
    if (ToggleButton("📂 Menu Principal", w_menu.visible, 130, 22)) w_menu.visible = !w_menu.visible;
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    // A grey that still reads on the bar's near-black fill (96 did not: 2.9:1).
    ImGui::TextColored(ImVec4(130 / 255.f, 130 / 255.f, 130 / 255.f, 1), "v%s", std::string(app::kVersionText).c_str());
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();

    const ImVec2 led_pos = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({led_pos.x, led_pos.y + 4});
    status_led(status_line(app_).led_on);
    if (ImGui::IsItemHovered()) whole_text_tooltip(app_.session.status_text);
    ImGui::SameLine(0, 2);
    ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x, led_pos.y});
    const StatusLine status = status_line(app_);
    // The connection buttons keep the bar's right edge; the last connection notice
    // ("Liaison CAT perdue : …", a port that would not open) takes the room left
    // between the state and them, or a line of its own below the bar when it does
    // not fit there: a failed connection must be read in full.
    const float right = wp.x + ImGui::GetWindowWidth() - 8;
    const float buttons_x = contents_.connection_buttons ? right - buttons_width_ : right;
    ImGui::PushFont(ui::font(ui::FontKind::Bold, ImGui::GetFontSize()));
    ImGui::AlignTextToFramePadding();
    // Cut before the buttons when the bar is too narrow, whole in its tooltip.
    text_line_ellipsis(status.colour, status.text, buttons_x - ImGui::GetStyle().ItemSpacing.x);
    ImGui::PopFont();
    bool notice_below = false;
    // The row's room left between the texts and the buttons.
    float row_free_left = ImGui::GetItemRectMax().x;
    const float row_free_right = buttons_x - ImGui::GetStyle().ItemSpacing.x;
    if (app_.session.status_text != app::kReadyText && !app_.fresh_tx_notice()) {
        ImGui::SameLine();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float room = buttons_x - ImGui::GetStyle().ItemSpacing.x;
        const std::string notice = "— " + app_.session.status_text;
        const ImVec2 size = ImGui::CalcTextSize(notice.c_str());
        if (room - at.x >= size.x) {
            const float text_y = at.y + ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset;
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 152 / 255.f, 0, 1));
            ImGui::RenderText({at.x, text_y}, notice.c_str());
            ImGui::PopStyleColor();
            ImGui::ItemSize(size, 0.0f);
            row_free_left = at.x + size.x;
        } else {
            notice_below = true;
        }
    }
    if (notice_below != link_notice_below_) {
        // The window's height follows from the next frame.
        link_notice_below_ = notice_below;
        app_.repaint().request_repaint();
    }

    if (contents_.connection_buttons) {
        ImGui::SameLine();
        ImGui::SetCursorScreenPos({buttons_x, led_pos.y});
        ImGui::BeginGroup();
        contents_.connection_buttons(app_);
        ImGui::EndGroup();
        const float width = ImGui::GetItemRectMax().x - buttons_x;
        // Measured here, placed from the next frame: one more frame when it changed.
        if (width != buttons_width_) app_.repaint().request_repaint();
        buttons_width_ = width;
    }

    // The central panel below the bar.
    const float top = bar_bottom;
    const float bottom = wp.y + root.inner_size.y;
    const std::string store = app_.store_notice();
    // A notice line below the bar (the window grows for each), cut short with an
    // ellipsis when even a line is too short, and whole in its tooltip.
    float line_y = top + 4;
    const auto notice_line = [&](const std::string& text) {
        const ImVec2 at{wp.x + 8, line_y};
        const float right_edge = wp.x + ImGui::GetWindowWidth() - 8;
        const ImVec2 size = ImGui::CalcTextSize(text.c_str());
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 152 / 255.f, 0, 1));
        ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), at, {right_edge, at.y + size.y}, right_edge, right_edge,
                                  text.c_str(), nullptr, &size);
        ImGui::PopStyleColor();
        ImGui::SetCursorScreenPos(at);
        ImGui::Dummy({std::max(1.0f, std::min(size.x, right_edge - at.x)), size.y});
        if (ImGui::IsItemHovered()) whole_text_tooltip(text);
        line_y += kNoticeLine;
    };
    if (notice_below) notice_line(app_.session.status_text);
    // What could not be read or saved of memories.db: the bar may have no room left.
    if (!store.empty()) notice_line(store);
    if (store.empty() && !notice_below && bottom > top) {
        auto* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled({wp.x, top}, {wp.x + ImGui::GetWindowWidth(), bottom}, rgb(15, 15, 20));
        // The caption, in a grey that reads on both fills (the old (38, 38, 43) gave
        // 1.2:1). In the 45 px bar the panel below the row is 7 px high: there the
        // caption goes, centred, into the row's free room between the status and
        // the buttons; where neither has room for all of it, it is left out rather
        // than drawn cut.
        const char* caption = "Veltrana CAT - Bureau Virtuel Flottant";
        constexpr ImU32 kCaption = rgb(128, 128, 134);
        const ImVec2 ts = ImGui::CalcTextSize(caption);
        if (bottom - top >= ts.y) {
            dl->AddText({wp.x + (ImGui::GetWindowWidth() - ts.x) / 2, top + (bottom - top - ts.y) / 2}, kCaption,
                        caption);
        } else if (row_free_right - row_free_left >= ts.x + 24) {
            dl->AddText({(row_free_left + row_free_right - ts.x) / 2, led_pos.y + (22 - ts.y) / 2}, kCaption, caption);
        }
    }
    ui::end_content_window();
}

void Desktop::draw_floating(WindowId id, bool main_closing) {
    const auto& traits = app::window_traits(id);
    auto& w = app_.window(id);
    if (id == WindowId::Keyer) {
        // The call launcher keeps its own flag; the saved one applies in the first frame only.
        if (keyer_first_frame_) {
            keyer_first_frame_ = false;
            if (w.visible) app_.keyer_visible = true;
        } else {
            w.visible = app_.keyer_visible;
        }
    }
    // A model without a scope (the IC-7100) is offered no scope window; the choice
    // stays stored for the models that have one.
    const bool lacking = id == WindowId::Scope && !comm::has_scope(app_.settings.selected_radio);
    if (!w.visible || lacking) {
        // The gains window opens at its initial size each time it is shown again.
        if (id == WindowId::Gains) w.open = false;
        return;
    }

    WindowRequest request;
    request.title = std::string(traits.title);
    if (id == WindowId::Wiki) request.title += std::string(app::kVersionText);
    if (id == WindowId::Gains) {
        request.min_size = {0, 0};
        if (!w.open) request.inner_size = ImVec2{traits.min_width, traits.min_height};
    } else {
        request.min_size = {traits.min_width, traits.min_height};
        if (!w.open) {
            // A place recorded on a screen since gone, or half off it, is brought back.
            app_.fit_on_screen(id);
            request.position = ImVec2{w.position[0], w.position[1]};
            request.inner_size = ImVec2{w.size[0], w.size[1]};
        }
    }
    NativeWindowInfo info;
    if (!host_.begin_window(traits.prefix.empty() ? std::string_view("gains") : traits.prefix, request, info)) return;
    if (!info.kept) apply_theme(app_.settings.theme);

    const auto record = [&] {
        w.position[0] = info.outer_position.x;
        w.position[1] = info.outer_position.y;
        w.size[0] = info.inner_size.x;
        w.size[1] = info.inner_size.y;
    };
    // Once open, no size is requested again: the user's resizes stand.
    w.open = true;
    if (id != WindowId::Gains) {
        if (!traits.focus_name.empty() && info.focused) app_.focused_window = std::string(traits.focus_name);
        if (main_closing) record();
        if (std::fabs(info.inner_size.x - w.size[0]) > kSizeJitter ||
            std::fabs(info.inner_size.y - w.size[1]) > kSizeJitter) {
            w.size[0] = info.inner_size.x;
            w.size[1] = info.inner_size.y;
            app_.out() << resize_line(traits.resize_label, w.size[0], w.size[1]) << std::endl;
        }
    }
    if (!info.kept) {
        ui::begin_content_window();
        // Content taller than the window shows a scroll bar: nothing is hidden
        // without a sign. The VFO and scope windows keep the wheel for tuning.
        const bool wheel_tunes = id == WindowId::Vfo || id == WindowId::Scope;
        ImGui::BeginChild("##window_scroll", {0, 0}, ImGuiChildFlags_None,
                          ImGuiWindowFlags_NavFlattened | (wheel_tunes ? ImGuiWindowFlags_NoScrollWithMouse : 0));
        if (const auto& draw = contents_.windows[app::index_of(id)]) draw(app_, info);
        ImGui::EndChild();
        ui::end_content_window();
    }
    host_.end_window();

    if (info.close_requested) {
        if (id != WindowId::Gains) record();
        w.open = false;
        w.visible = false;
        if (id == WindowId::Keyer) app_.keyer_visible = false;
    }
}

void Desktop::raise_windows() {
    auto& focused = app_.focused_window;
    auto& last = app_.last_focused_window;
    if (!focused) {
        last.reset();
        return;
    }
    if (focused == last) return;
    if (*focused == kMainWindowKey) {
        for (auto id : app::kRaiseOrder) {
            if (app_.window(id).visible) host_.focus_window(app::window_traits(id).prefix);
        }
        host_.focus_window(kMainWindowKey);
    }
    last = focused;
}

}  // namespace veltrana::view

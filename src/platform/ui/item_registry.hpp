#pragma once
// What the ImGui item hooks saw in one frame of one context: each item's id,
// rectangle and label. Headless tests read the last completed frame to find a
// widget by its label and aim injected input at its centre.
#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

namespace veltrana::ui {

struct ItemRecord {
    ImGuiID id = 0;
    ImVec2 min{}, max{};
    std::string label;  // as given to the widget, "##" suffix included
    int status = 0;  // ImGuiItemStatusFlags

    ImVec2 centre() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
    // The text a user sees: the label up to its first "##".
    std::string_view visible_label() const;
};

class ItemRegistry {
public:
    // The context whose ImGuiContext::TestEngine points at this registry feeds it.
    void attach(ImGuiContext* ctx);
    void detach(ImGuiContext* ctx);

    void begin_frame();
    void end_frame();

    void on_item_add(ImGuiID id, ImVec2 min, ImVec2 max);
    void on_item_info(ImGuiID id, const char* label, int status);

    // Items of the last completed frame, in submission order.
    const std::vector<ItemRecord>& last_frame() const { return last_; }
    // First item of the last frame whose full or visible label equals `label`.
    const ItemRecord* find(std::string_view label) const;
    const char* label_of(ImGuiID id) const;

private:
    std::vector<ItemRecord> building_;
    std::vector<ItemRecord> last_;
};

}  // namespace veltrana::ui

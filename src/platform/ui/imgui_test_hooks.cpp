// The four hook functions Dear ImGui calls when built with
// IMGUI_ENABLE_TEST_ENGINE. Compiled into the imgui library itself because
// imgui.cpp references them. A context takes part only when its
// TestEngineHookItems is set and its TestEngine points at an ItemRegistry.
#include <imgui.h>
#include <imgui_internal.h>

#include "item_registry.hpp"

namespace {

veltrana::ui::ItemRegistry* registry_of(ImGuiContext* ctx) {
    if (ctx == nullptr || !ctx->TestEngineHookItems) return nullptr;
    return static_cast<veltrana::ui::ItemRegistry*>(ctx->TestEngine);
}

}  // namespace

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, ImGuiID id, const ImRect& bb, const ImGuiLastItemData*) {
    if (auto* r = registry_of(ctx)) r->on_item_add(id, bb.Min, bb.Max);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
    if (auto* r = registry_of(ctx)) r->on_item_info(id, label, flags);
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext* ctx, ImGuiID id) {
    if (auto* r = registry_of(ctx)) return r->label_of(id);
    return nullptr;
}

namespace veltrana::ui {

std::string_view ItemRecord::visible_label() const {
    std::string_view v = label;
    const auto cut = v.find("##");
    return cut == std::string_view::npos ? v : v.substr(0, cut);
}

void ItemRegistry::attach(ImGuiContext* ctx) {
    ctx->TestEngine = this;
    ctx->TestEngineHookItems = true;
}

void ItemRegistry::detach(ImGuiContext* ctx) {
    if (ctx->TestEngine != this) return;
    ctx->TestEngine = nullptr;
    ctx->TestEngineHookItems = false;
}

void ItemRegistry::begin_frame() { building_.clear(); }

void ItemRegistry::end_frame() { last_.swap(building_); building_.clear(); }

void ItemRegistry::on_item_add(ImGuiID id, ImVec2 min, ImVec2 max) {
    building_.push_back(ItemRecord{id, min, max, {}, 0});
}

void ItemRegistry::on_item_info(ImGuiID id, const char* label, int status) {
    // ItemInfo follows the ItemAdd of the same item; search from the end.
    for (auto it = building_.rbegin(); it != building_.rend(); ++it) {
        if (it->id != id) continue;
        it->label = label != nullptr ? label : "";
        it->status = status;
        return;
    }
}

const ItemRecord* ItemRegistry::find(std::string_view label) const {
    for (const auto& item : last_) {
        if (item.label.empty()) continue;
        if (item.label == label || item.visible_label() == label) return &item;
    }
    return nullptr;
}

const char* ItemRegistry::label_of(ImGuiID id) const {
    for (const auto* list : {&building_, &last_}) {
        for (const auto& item : *list) {
            if (item.id == id && !item.label.empty()) return item.label.c_str();
        }
    }
    return nullptr;
}

}  // namespace veltrana::ui

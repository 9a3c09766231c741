#pragma once
// The memory manager window: the add/edit form above the list of memories
// grouped in collapsible categories.
#include <cstdint>
#include <optional>

#include "gui/app/app.hpp"

namespace veltrana::view {

// A pending "Tout Déplier" / "Tout Replier", applied by the next list drawn.
enum class ExpandRequest : std::uint8_t { CollapseAll, ExpandAll, None };
struct MemoryManagerState {
    ExpandRequest expand_request = ExpandRequest::None;
    // The memory whose "🗑" was clicked, until the user confirms or cancels.
    std::optional<database::Memory> pending_delete;
};

// Draws the whole window content: the form, then the list.
void draw_memory_manager(app::App& app, MemoryManagerState& state);

void draw_memory_form(app::App& app);
void draw_memory_list(app::App& app, MemoryManagerState& state);

}  // namespace veltrana::view

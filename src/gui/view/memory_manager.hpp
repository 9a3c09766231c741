#pragma once
// The memory manager window: the add/edit form above the list of memories
// grouped in collapsible categories.
#include "gui/app/app.hpp"

namespace veltrana::view {

// Draws the whole window content: the form, then the list.
void draw_memory_manager(app::App& app);

void draw_memory_form(app::App& app);
void draw_memory_list(app::App& app);

}  // namespace veltrana::view

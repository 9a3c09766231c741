#pragma once
// The CSV backup window: a file name and export/import buttons per table, and
// the status line of the last action.
#include "gui/app/app.hpp"

namespace veltrana::view {

void draw_csv_window(app::App& app);

}  // namespace veltrana::view

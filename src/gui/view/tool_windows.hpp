#pragma once
// The menu, the communication settings, the station clock and the mini-wiki.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/app/app.hpp"

namespace veltrana::view {

void draw_menu(app::App& app);
void draw_config(app::App& app);
void draw_clock(app::App& app);
void draw_wiki(app::App& app);

// The rigctld line of the communication settings: the port and its clients, or
// why it does not listen. `status` is null while no connection asked for it.
struct RigctldStatusText {
    std::string text;
    bool failed = false;
};
RigctldStatusText rigctld_status_text(std::uint16_t port, comm::RigctlStatus* status);

// "file:///{cwd}/{name}" with every backslash turned into a forward slash.
std::string guide_address(std::string_view directory, std::string_view file_name);
// The address of a guide of the working directory; nothing when the directory is unknown.
std::optional<std::string> working_dir_guide_address(std::string_view file_name);
// Opens it in the browser.
void open_guide(std::string_view file_name);

// Opens an address in the default browser.
void open_url(const std::string& url);

}  // namespace veltrana::view

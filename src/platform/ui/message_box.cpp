#include "platform/ui/message_box.hpp"

#include <SDL.h>

namespace veltrana::platform {

bool ask_yes_no(const std::string& title, const std::string& text) {
    enum : int { kNo = 0, kYes = 1 };
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kYes, "Oui"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kNo, "Non"},
    };
    const SDL_MessageBoxData data{SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT, nullptr, title.c_str(), text.c_str(),
                                  SDL_arraysize(buttons), buttons, nullptr};
    int pressed = -1;  // stays -1 when the box is closed
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return false;
    return pressed == kYes;
}

}  // namespace veltrana::platform

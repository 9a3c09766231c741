#include "platform/ui/message_box.hpp"

#include <SDL.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#endif

namespace veltrana::platform {

namespace {

enum : int { kNo = 0, kYes = 1, kFailed = 2 };

int show(const std::string& title, const std::string& text) {
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kYes, "Oui"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kNo, "Non"},
    };
    const SDL_MessageBoxData data{SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT, nullptr, title.c_str(), text.c_str(),
                                  SDL_arraysize(buttons), buttons, nullptr};
    int pressed = -1;  // stays -1 when the box is closed
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return kFailed;
    return pressed == kYes ? kYes : kNo;
}

}  // namespace

#ifdef _WIN32

bool ask_yes_no(const std::string& title, const std::string& text, const std::atomic<bool>*) {
    return show(title, text) == kYes;
}

#else

// The box runs in a child process of its own group: the termination signals are
// blocked in this process (a watcher thread takes them), and whatever process the
// box starts (SDL's X11 box forks, its Wayland box runs zenity) would inherit that
// mask and outlive a request to end. The child gets the signals back, and ending
// its group ends the box, however it was made.
bool ask_yes_no(const std::string& title, const std::string& text, const std::atomic<bool>* cancel) {
    const pid_t child = ::fork();
    if (child < 0) return show(title, text) == kYes;
    if (child == 0) {
        ::setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
        ::_exit(show(title, text));  // nothing of the parent's to run at exit
    }
    ::setpgid(child, child);  // also here: a cancel may come before the child runs
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == kYes;
        if (done < 0 && errno != EINTR) return false;
        if (cancel && cancel->load()) {
            ::kill(-child, SIGTERM);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

#endif

}  // namespace veltrana::platform

#include "x11_errors.hpp"

#if VELTRANA_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#endif

namespace veltrana::ui {

#if VELTRANA_HAVE_X11
namespace {

using XErrorFn = int (*)(Display*, XErrorEvent*);
XErrorFn x_default_error = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return x_default_error != nullptr ? x_default_error(display, error) : 0;
}

}  // namespace

void tolerate_refused_wakeups() {
    // SDL's handler, set at each start, chains to the one it found and puts that
    // one back when it stops, before its connections close (where the refusal
    // is read): ours must be the one it finds. Resetting first makes
    // XSetErrorHandler hand back Xlib's default, never a handler of SDL's.
    XSetErrorHandler(nullptr);
    x_default_error = XSetErrorHandler(on_x_error);
}
#else
void tolerate_refused_wakeups() {}
#endif

}  // namespace veltrana::ui

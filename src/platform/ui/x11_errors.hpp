#pragma once

namespace veltrana::ui {

// SDL wakes a waiting loop by sending an event to one of our windows over a
// second X connection. When that window closes at the same moment, the server
// may see the close first and refuse the send. Nothing is lost, but Xlib's
// default handler would end the program. Called before each SDL_Init, this
// makes that one refusal harmless; every other error still ends the program.
// Elsewhere (Win32 posts the wake-up, which just fails on a closed window) it
// does nothing.
void tolerate_refused_wakeups();

}  // namespace veltrana::ui

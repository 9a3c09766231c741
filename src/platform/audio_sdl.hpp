#pragma once
// The audio output through SDL2 (device enumeration) and SDL2_mixer (streams,
// MP3 and the other formats it decodes, durations). GUI thread only; the mixer
// plays on SDL's audio thread.
#include <memory>

#include "platform/audio.hpp"

namespace veltrana::platform {

// Starts SDL's audio subsystem (SDL_AUDIODRIVER chooses the driver). A machine
// without audio still gets an output: no devices, and streams that fail with SDL's text.
std::shared_ptr<AudioOutput> sdl_audio_output();

}  // namespace veltrana::platform

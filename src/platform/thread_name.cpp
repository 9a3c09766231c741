/*
 * Names the calling thread through whatever call the build platform offers: on Windows the setter
 * is found in kernel32 at run time and skipped when absent, on Linux pthread_setname_np is called
 * with its result ignored, and elsewhere nothing happens.
 */
#include "platform/thread_name.hpp"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#elif defined(__linux__)
#include <pthread.h>
#endif

namespace veltrana::platform {

void name_this_thread(const char* name) {
#if defined(_WIN32)
    // SetThreadDescription exists from Windows 10 1607 on: looked up, not linked.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    // GetProcAddress yields a generic function pointer, and the cast through void* gives it the
    // exact signature; a null module leaves set null, so the call is skipped.
    const auto set = kernel ? reinterpret_cast<SetDescription>(
                                  reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")))
                            : nullptr;
    if (!set) return;
    const std::string narrow(name);
    const std::wstring wide(narrow.begin(), narrow.end());  // ASCII names only
    set(::GetCurrentThread(), wide.c_str());
#elif defined(__linux__)
    (void)pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
}

}  // namespace veltrana::platform

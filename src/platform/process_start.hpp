#pragma once
// What a program needs from the system before anything else runs.
#include <optional>
#include <string>
#include <vector>

namespace veltrana::platform {

// The program's arguments as UTF-8 text, the program's name first. On Windows
// they come from the wide command line: the C runtime's argv is in the ANSI
// code page, which cannot hold every name.
std::vector<std::string> program_arguments(int argc, char** argv);

// An environment variable as UTF-8 text (a file name in it may be outside
// the ANSI code page on Windows); nothing when it is not set.
std::optional<std::string> environment_text(const char* name);

// A Windows GUI program has no console: started from one, it writes its
// output there (unless redirected) and gets its Ctrl+C. Elsewhere nothing.
void use_parent_console();

}  // namespace veltrana::platform

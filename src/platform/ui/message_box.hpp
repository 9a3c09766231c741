#pragma once
// A native Yes/No question, usable before any window exists.
#include <string>

namespace veltrana::platform {

// "Oui" answers with the Return key, "Non" with Escape; closing the box is "Non".
// True for "Oui". A box that cannot be shown answers "Non".
bool ask_yes_no(const std::string& title, const std::string& text);

}  // namespace veltrana::platform

#pragma once
// A native Yes/No question, usable before any window exists.
#include <atomic>
#include <string>

namespace veltrana::platform {

// "Oui" answers with the Return key, "Non" with Escape; closing the box is "Non".
// True for "Oui". A box that cannot be shown answers "Non". When `cancel` turns
// true (the program is asked to end) the box goes away within a fraction of a
// second and the answer is "Non"; on Windows the box stays until answered.
bool ask_yes_no(const std::string& title, const std::string& text, const std::atomic<bool>* cancel = nullptr);

}  // namespace veltrana::platform

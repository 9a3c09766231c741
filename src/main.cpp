#include <cstdio>

#include "gui/app/app.hpp"

int main() {
    std::printf("%s\n", veltrana::app::main_window_title().c_str());
    return 0;
}

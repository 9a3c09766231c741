#include "gui/app/radio_state.hpp"

#include "comm/radio_messages.hpp"

#include "comm/civ.hpp"

#include "comm/command_catalogue.hpp"

#pragma once
// Dear ImGui for the font cache target: the program's character width, without
// the rasteriser and the test hooks (the cache file is read without either).
#define IMGUI_USE_WCHAR32
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS

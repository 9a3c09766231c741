#pragma once
// Emoji above U+FFFF need 32-bit characters; FreeType renders them; the test
// hooks let headless tests find widgets by label.
#define IMGUI_USE_WCHAR32
#define IMGUI_ENABLE_FREETYPE
#define IMGUI_ENABLE_TEST_ENGINE
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS

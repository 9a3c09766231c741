# Dear ImGui as a static library with our configuration header (32-bit ImWchar,
# FreeType, test-engine hooks) and the SDL2 + OpenGL3 backends.
if(NOT EXISTS "${IMGUI_DIR}/imgui.h")
  message(FATAL_ERROR "Dear ImGui not found in ${IMGUI_DIR}: run scripts/setup.sh")
endif()
get_filename_component(VELTRANA_UI_PLATFORM_DIR "${CMAKE_CURRENT_LIST_DIR}/../src/platform/ui" ABSOLUTE)
find_package(SDL2 REQUIRED)
find_package(OpenGL REQUIRED)
find_package(Freetype REQUIRED)

add_library(imgui STATIC
  ${IMGUI_DIR}/imgui.cpp
  ${IMGUI_DIR}/imgui_draw.cpp
  ${IMGUI_DIR}/imgui_tables.cpp
  ${IMGUI_DIR}/imgui_widgets.cpp
  ${IMGUI_DIR}/misc/freetype/imgui_freetype.cpp
  ${IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp
  ${IMGUI_DIR}/backends/imgui_impl_sdl2.cpp
  ${IMGUI_DIR}/backends/imgui_impl_opengl3.cpp
  ${VELTRANA_UI_PLATFORM_DIR}/imgui_test_hooks.cpp
)
target_include_directories(imgui SYSTEM PUBLIC
  ${IMGUI_DIR} ${IMGUI_DIR}/backends ${IMGUI_DIR}/misc/freetype ${IMGUI_DIR}/misc/cpp)
target_include_directories(imgui PUBLIC ${VELTRANA_UI_PLATFORM_DIR}/config)
target_compile_definitions(imgui PUBLIC IMGUI_USER_CONFIG="veltrana_imconfig.h")
target_link_libraries(imgui PUBLIC SDL2::SDL2 OpenGL::GL Freetype::Freetype ${CMAKE_DL_LIBS})
if(NOT MSVC)
  target_compile_options(imgui PRIVATE -w)
endif()

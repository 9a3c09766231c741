# UI platform: the shared font atlas, the headless test driver and the SDL
# multi-window host. The item hooks themselves live inside the imgui library.
find_package(Fontconfig QUIET)
add_library(veltrana_ui_platform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/colour_emoji.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_wait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/font_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_pacer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_stats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pointer_shape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/renderer_opengl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/renderer_software.cpp
  ${CMAKE_CURRENT_LIST_DIR}/repaint_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/soft_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_errors.cpp
)
target_link_libraries(veltrana_ui_platform PUBLIC imgui veltrana_common veltrana_cache_files PRIVATE veltrana_memory Freetype::Freetype)
if(NOT WIN32 AND NOT APPLE)
  find_package(X11 QUIET)
  if(X11_FOUND)
    target_compile_definitions(veltrana_ui_platform PUBLIC VELTRANA_HAVE_X11=1)
    target_link_libraries(veltrana_ui_platform PUBLIC X11::X11)
  endif()
endif()
if(Fontconfig_FOUND AND NOT WIN32)
  target_compile_definitions(veltrana_ui_platform PRIVATE VELTRANA_HAVE_FONTCONFIG=1)
  target_link_libraries(veltrana_ui_platform PRIVATE Fontconfig::Fontconfig)
endif()
# The rasteriser's pixel loops need the vectoriser, which -O2 (RelWithDebInfo)
# leaves out with GCC: up to three times slower.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/soft_renderer.cpp PROPERTIES
    COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O3>")
endif()

# Native dialogs.
add_library(veltrana_dialogs STATIC ${CMAKE_CURRENT_LIST_DIR}/message_box.cpp ${CMAKE_CURRENT_LIST_DIR}/url_opener.cpp)
target_link_libraries(veltrana_dialogs PUBLIC veltrana_common PRIVATE SDL2::SDL2)

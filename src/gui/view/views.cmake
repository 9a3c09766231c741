# The floating desktop and the smaller windows, composed over the panels.
add_library(veltrana_views STATIC
  ${CMAKE_CURRENT_LIST_DIR}/desktop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_contents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tool_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_texts.cpp
)
target_link_libraries(veltrana_views PUBLIC veltrana_panels veltrana_bands veltrana_scope_view veltrana_app veltrana_view_base veltrana_ui_platform)

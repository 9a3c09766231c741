# Views. The base: themes and the toggle button every panel uses.
add_library(veltrana_view_base STATIC
  ${CMAKE_CURRENT_LIST_DIR}/theme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toggle_button.cpp
)
target_link_libraries(veltrana_view_base PUBLIC veltrana_ui_platform)
include(${CMAKE_CURRENT_LIST_DIR}/panels.cmake)

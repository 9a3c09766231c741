# The bands, memories and EiBi window, the memory manager and the CSV window.
add_library(veltrana_bands STATIC
  ${CMAKE_CURRENT_LIST_DIR}/bands_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bands_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/csv_window.cpp
)
target_link_libraries(veltrana_bands PUBLIC veltrana_app veltrana_view_base veltrana_ui_platform)

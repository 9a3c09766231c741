# The VFO, reception, metering and gains panels, and the connection buttons.
add_library(veltrana_panels STATIC
  ${CMAKE_CURRENT_LIST_DIR}/panel_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vfo_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reception_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gains_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connection_buttons.cpp
)
target_link_libraries(veltrana_panels PUBLIC veltrana_app veltrana_view_base veltrana_ui_platform)

# The scope window: spectrum plot, waterfall image and their tuning input.
add_library(veltrana_scope_view STATIC ${CMAKE_CURRENT_LIST_DIR}/scope_view.cpp)
target_link_libraries(veltrana_scope_view PUBLIC veltrana_app veltrana_view_base veltrana_ui_platform veltrana_scope
  PRIVATE veltrana_panels)

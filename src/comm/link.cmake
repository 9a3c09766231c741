# Link worker, its poll schedule and the CAT bridge: the threads around the serial ports.
add_library(veltrana_link STATIC
  ${CMAKE_CURRENT_LIST_DIR}/poll_schedule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cat_bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_worker.cpp
)
target_link_libraries(veltrana_link PUBLIC veltrana_protocol veltrana_serial)

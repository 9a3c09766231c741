add_library(veltrana_state STATIC ${CMAKE_CURRENT_LIST_DIR}/radio_state.cpp)
target_link_libraries(veltrana_state PUBLIC veltrana_protocol)

# The update check's rules; the request and the box come from the program.
add_library(veltrana_update STATIC ${CMAKE_CURRENT_LIST_DIR}/update_check.cpp)
target_link_libraries(veltrana_update PUBLIC veltrana_common PRIVATE veltrana_http)

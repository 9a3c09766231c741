add_library(veltrana_state STATIC ${CMAKE_CURRENT_LIST_DIR}/radio_state.cpp)
target_link_libraries(veltrana_state PUBLIC veltrana_protocol)

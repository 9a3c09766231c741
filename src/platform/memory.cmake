# Hints about memory about to be filled.
add_library(veltrana_memory STATIC ${CMAKE_CURRENT_LIST_DIR}/memory.cpp)
target_link_libraries(veltrana_memory PUBLIC veltrana_common)

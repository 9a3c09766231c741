# Per-user cache directory and whole-file replacement.
add_library(veltrana_cache_files STATIC ${CMAKE_CURRENT_LIST_DIR}/cache_files.cpp)
target_link_libraries(veltrana_cache_files PUBLIC veltrana_common)
if(WIN32)
  target_link_libraries(veltrana_cache_files PRIVATE shell32 ole32)
endif()

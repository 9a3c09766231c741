# Plain HTTP GET through libcurl, body read whole.
add_library(veltrana_http STATIC ${CMAKE_CURRENT_LIST_DIR}/http.cpp)
target_link_libraries(veltrana_http PUBLIC veltrana_common PRIVATE CURL::libcurl)

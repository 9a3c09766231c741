# The EiBi download worker (HTTP), a target of its own.
add_library(veltrana_eibi_download STATIC ${CMAKE_CURRENT_LIST_DIR}/eibi_download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/eibi_season.cpp)
target_link_libraries(veltrana_eibi_download PUBLIC veltrana_database veltrana_http PRIVATE veltrana_civil_time)
# The application object and its frame rules (no toolkit headers).
add_library(veltrana_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/radio_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wiki_text.cpp
)
target_link_libraries(veltrana_app PUBLIC veltrana_state veltrana_link veltrana_database veltrana_scope
  veltrana_civil_time veltrana_serial veltrana_eibi_download)

# CI-V framing, models, messages and the command catalogue (pure, no I/O).
add_library(veltrana_protocol STATIC
  ${CMAKE_CURRENT_LIST_DIR}/civ.cpp
  ${CMAKE_CURRENT_LIST_DIR}/radio_messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_catalogue.cpp
)
target_link_libraries(veltrana_protocol PUBLIC veltrana_common)

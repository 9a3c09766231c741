# Serial ports: POSIX termios (pseudo-terminals included) or Win32.
if(WIN32)
  add_library(veltrana_serial STATIC ${CMAKE_CURRENT_LIST_DIR}/serial_win32.cpp)
  target_link_libraries(veltrana_serial PUBLIC veltrana_common PRIVATE advapi32)
else()
  add_library(veltrana_serial STATIC
    ${CMAKE_CURRENT_LIST_DIR}/serial_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pty.cpp
  )
  target_link_libraries(veltrana_serial PUBLIC veltrana_common)
endif()

# Termination requests (signals, console close events).
add_library(veltrana_termination STATIC ${CMAKE_CURRENT_LIST_DIR}/termination.cpp)
target_link_libraries(veltrana_termination PUBLIC veltrana_common)

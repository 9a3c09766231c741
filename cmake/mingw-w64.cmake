# Cross-build for 64-bit Windows with Debian's MinGW-w64 (the posix thread model,
# which std::thread needs). The Windows libraries come from scripts/windows/deps.sh:
#   cmake -S . -B build-win -G Ninja --toolchain cmake/mingw-w64.cmake
# finds its newest complete prefix by itself; VELTRANA_MINGW_PREFIX (cache or
# environment) names another one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

# try_compile re-reads this file in a project of its own: pass the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTRANA_MINGW_PREFIX)
if(NOT VELTRANA_MINGW_PREFIX AND DEFINED ENV{VELTRANA_MINGW_PREFIX})
  set(VELTRANA_MINGW_PREFIX "$ENV{VELTRANA_MINGW_PREFIX}")
endif()
if(NOT VELTRANA_MINGW_PREFIX)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_cache "$ENV{XDG_CACHE_HOME}")
  else()
    set(_cache "$ENV{HOME}/.cache")
  endif()
  # The newest by the time its marker holds.
  file(GLOB _markers "${_cache}/veltrana-mingw/*/.complete")
  set(_newest "")
  foreach(_marker IN LISTS _markers)
    file(READ "${_marker}" _built)
    string(STRIP "${_built}" _built)
    if(_built STRGREATER _newest)
      set(_newest "${_built}")
      get_filename_component(VELTRANA_MINGW_PREFIX "${_marker}" DIRECTORY)
    endif()
  endforeach()
endif()
if(NOT VELTRANA_MINGW_PREFIX OR NOT IS_DIRECTORY "${VELTRANA_MINGW_PREFIX}")
  message(FATAL_ERROR "No Windows library prefix: run scripts/windows/deps.sh (or set VELTRANA_MINGW_PREFIX)")
endif()
set(VELTRANA_MINGW_PREFIX "${VELTRANA_MINGW_PREFIX}" CACHE PATH "Windows libraries built by scripts/windows/deps.sh")

set(CMAKE_FIND_ROOT_PATH "${VELTRANA_MINGW_PREFIX}" /usr/${_triple})
set(CMAKE_PREFIX_PATH "${VELTRANA_MINGW_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The libraries are static: so is the C++ and thread runtime, so that an executable
# needs no DLL beside it.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run under Wine (scripts/windows/wine-run.sh, with the test run's
# WINEPREFIX); their cases are listed when CTest runs, so building needs no Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-run.sh")
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

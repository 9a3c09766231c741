# Scope model, palettes, tuning arithmetic and the waterfall history file
# (pure logic; the view draws them).
add_library(veltrana_scope STATIC
  ${CMAKE_CURRENT_LIST_DIR}/palette.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scope_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scope_tuning.cpp
  ${CMAKE_CURRENT_LIST_DIR}/waterfall_history.cpp
)
target_link_libraries(veltrana_scope PUBLIC veltrana_common veltrana_protocol PRIVATE veltrana_cache_files)
# The palettes promise the same pixels everywhere: no fused multiply-add.
if(NOT MSVC)
  target_compile_options(veltrana_scope PRIVATE -ffp-contract=off)
endif()

# Station clock calendar: UTC and Central European date and time (pure).
add_library(veltrana_civil_time STATIC ${CMAKE_SOURCE_DIR}/src/common/civil_time.cpp)
target_link_libraries(veltrana_civil_time PUBLIC veltrana_common)

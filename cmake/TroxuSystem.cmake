# troxu_system_library(NAME SOURCES...): a library of the system's own code.
# It builds without exceptions, RTTI or the standard library's containers, so
# that the same sources compile for real-mode DOS.
set(TROXU_SYSTEM_FLAGS -fno-exceptions -fno-rtti -fno-strict-aliasing -Wall -Wextra)

function(troxu_system_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TROXU_SYSTEM_FLAGS})
endfunction()

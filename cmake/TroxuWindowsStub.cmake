# The Windows (x86-64) self-extractor stub, built with mingw-w64 into one
# static console program:
#
#   troxu-stub-windows-x86_64   build/troxu-stub-windows-x86_64.exe
#
# Its path is the target property TROXU_IMAGE. The sources are the host
# build's driver, archive, engine and console (read from their libraries, so
# the builds never drift apart), with host/win32 and console/win32 beneath
# them. No C or C++ runtime is linked (the system needs neither):
# host/win32/startup.cpp is the entry point, host/string_runtime.cpp the few
# functions the compiler may call; the program imports from kernel32 only.
# A build that lists its self-extractor targets builds this one only when listed.
if(DEFINED TROXU_TARGETS AND NOT "windows-x86_64" IN_LIST TROXU_TARGETS)
  return()
endif()
find_program(TROXU_MINGW_CXX NAMES x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++)
find_program(TROXU_MINGW_CC NAMES x86_64-w64-mingw32-gcc-win32 x86_64-w64-mingw32-gcc)
if(NOT TROXU_MINGW_CXX OR NOT TROXU_MINGW_CC)
  message(STATUS "Windows stub: not built, x86_64-w64-mingw32-g++ not found (package mingw-w64)")
  set_property(GLOBAL PROPERTY TROXU_WINDOWS_STUB_MISSING "x86_64-w64-mingw32-g++ was not found")
  return()
endif()

set(TROXU_WINDOWS_FLAGS
  -std=c++20 -Os -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-strict-aliasing
  -fno-asynchronous-unwind-tables -fno-unwind-tables -ffunction-sections
  -Wall -Wextra -DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0600 -DWIN32_LEAN_AND_MEAN
  -I${PROJECT_SOURCE_DIR})

set(windows_sources
  driver/main.cpp
  host/win32/startup.cpp
  host/string_runtime.cpp
  host/flat_memory.cpp
  host/flat_far_io.cpp
  host/win32/error.cpp
  host/win32/files.cpp
  host/win32/process.cpp
  console/win32/console_backend.cpp
  console/glyphs.cpp)
troxu_stub_sources(windows_sources troxu_driver troxu_archive troxu_engine troxu_console)

set(objdir ${CMAKE_BINARY_DIR}/troxu-stub-windows-x86_64.objs)
set(objects)
troxu_stub_objects(objects ${objdir} .obj Windows SOURCES ${windows_sources}
  COMPILE ${TROXU_MINGW_CXX} ${TROXU_WINDOWS_FLAGS} FREESTANDING "string_runtime\\.cpp$")

# The image must not hold the archive marker: the search would stop inside
# the stub. The check fails the build, and removes the image, when it does.
set(exe ${CMAKE_BINARY_DIR}/troxu-stub-windows-x86_64.exe)
add_custom_command(OUTPUT ${exe}
  COMMAND ${TROXU_MINGW_CC} -static -s -Os -nostdlib -nostartfiles -Wl,--gc-sections
          -Wl,--subsystem,console -Wl,-e,TroxuStart -o ${exe} ${objects} -lkernel32 -lgcc
  COMMAND ${CMAKE_COMMAND} -DIMAGE=${exe} -DMARKER_SOURCE=${PROJECT_SOURCE_DIR}/archive/marker.cpp
          -P ${CMAKE_CURRENT_LIST_DIR}/TroxuCheckNoMarker.cmake
  DEPENDS ${objects} ${CMAKE_CURRENT_LIST_DIR}/TroxuCheckNoMarker.cmake
  COMMENT "Windows: troxu-stub-windows-x86_64.exe"
  VERBATIM)
add_custom_target(troxu-stub-windows-x86_64 ALL DEPENDS ${exe})
set_target_properties(troxu-stub-windows-x86_64 PROPERTIES TROXU_IMAGE ${exe})

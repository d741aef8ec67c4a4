# The self-extractor targets this build makes stubs for, and so the targets
# `troxu --target=NAME` can write:
#
#   linux-x86_64    troxu-stub-linux-x86_64    static musl, x86-64 (cmake/TroxuLinuxStubs.cmake)
#   linux-aarch64   troxu-stub-linux-aarch64   static musl, 64-bit ARM (the same file)
#   windows-x86_64  troxu-stub-windows-x86_64  mingw-w64 (host/win32, console/win32)
#   dos             troxu-dos-stub             real-mode DOS (dos/)
#
# Every stub is a CMake target with the target property TROXU_IMAGE giving its
# file. A target listed in TROXU_TARGETS that the build cannot make (its
# toolchain is missing) stops the configure step: troxu would otherwise lack
# a target without a word. scripts/deps.sh installs every toolchain.
set(TROXU_KNOWN_TARGETS linux-x86_64 linux-aarch64 windows-x86_64 dos)

set(default_targets linux-x86_64 linux-aarch64 windows-x86_64)
# A build that leaves the DOS stub out (TROXU_DOS=OFF) leaves its target out.
if(NOT DEFINED TROXU_DOS OR TROXU_DOS)
  list(APPEND default_targets dos)
endif()
set(TROXU_TARGETS "${default_targets}" CACHE STRING
    "Self-extractor targets to build and embed in troxu (;-separated): ${TROXU_KNOWN_TARGETS}")

foreach(target ${TROXU_TARGETS})
  if(NOT target IN_LIST TROXU_KNOWN_TARGETS)
    message(FATAL_ERROR "TROXU_TARGETS: unknown target '${target}' (known: ${TROXU_KNOWN_TARGETS})")
  endif()
endforeach()
if(TROXU_TARGETS STREQUAL "")
  message(FATAL_ERROR "TROXU_TARGETS is empty: troxu needs at least one stub")
endif()

# The CMake target that builds a self-extractor target's stub.
function(troxu_stub_target_name target out)
  if(target STREQUAL "dos")
    set(${out} troxu-dos-stub PARENT_SCOPE)
  else()
    set(${out} troxu-stub-${target} PARENT_SCOPE)
  endif()
endfunction()

# Called once every folder is read: each listed target must have its stub.
function(troxu_check_targets)
  foreach(target ${TROXU_TARGETS})
    troxu_stub_target_name(${target} stub)
    if(NOT TARGET ${stub})
      string(TOUPPER "${target}" key)
      string(REPLACE "-" "_" key "${key}")
      if(target STREQUAL "windows-x86_64")
        set(key WINDOWS)
      endif()
      # Each stub's build leaves the reason it was not defined here.
      get_property(why GLOBAL PROPERTY TROXU_${key}_STUB_MISSING)
      if(NOT why)
        set(why "nothing in the tree defines ${stub}")
      endif()
      message(FATAL_ERROR "TROXU_TARGETS lists ${target}, but its stub ${stub} cannot be built: ${why}. "
              "Run scripts/deps.sh, or leave ${target} out of TROXU_TARGETS.")
    endif()
  endforeach()
endfunction()

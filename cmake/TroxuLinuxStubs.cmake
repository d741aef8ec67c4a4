# The portable Linux stubs: the host build's own sources (driver, archive,
# engine, console with its POSIX backend, host/posix), compiled by clang for
# each architecture against Debian's musl and linked statically by lld:
#
#   troxu-stub-linux-x86_64   build/troxu-sfx-linux-x86_64   (package musl-dev)
#   troxu-stub-linux-aarch64  build/troxu-sfx-linux-aarch64  (package musl-dev:arm64)
#
# A static, stripped program with no interpreter runs on any kernel of its
# architecture from 3.2 on, whatever C library (if any) the machine has. The
# core needs no C++ runtime, so no libstdc++ is linked. Each file's path is the
# target property TROXU_IMAGE.
find_program(TROXU_LINUX_CXX NAMES clang++-14 clang++)
find_program(TROXU_LINUX_LD NAMES ld.lld-14 ld.lld)

set(TROXU_LINUX_FLAGS
  -std=c++20 -Os -nostdlibinc -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-strict-aliasing -fno-pie -fno-stack-protector -ffunction-sections -fdata-sections
  -fno-asynchronous-unwind-tables -fno-unwind-tables -Wall -Wextra -I${PROJECT_SOURCE_DIR})

# The stub's sources, relative to the project: driver/main.cpp and those of
# the libraries beneath it, read from the libraries so that the stubs and the
# host build never drift apart.
set(linux_sources driver/main.cpp)
troxu_stub_sources(linux_sources troxu_driver troxu_archive troxu_engine troxu_console troxu_console_posix troxu_host)
set(linux_missing "")
if(NOT TROXU_LINUX_CXX OR NOT TROXU_LINUX_LD)
  set(linux_missing "clang++ or ld.lld was not found (packages clang, lld)")
endif()

# troxu_linux_stub(TARGET ARCH BUDGET): troxu-stub-TARGET for the musl triple
# ARCH; the build fails when the stub grows past BUDGET bytes.
function(troxu_linux_stub target arch budget)
  string(TOUPPER "${target}" key)
  string(REPLACE "-" "_" key "${key}")
  if(NOT target IN_LIST TROXU_TARGETS)
    return()
  endif()
  set(libdir /usr/lib/${arch}-linux-musl)
  set(incdir /usr/include/${arch}-linux-musl)
  set(why "${linux_missing}")
  if(why STREQUAL "" AND (NOT EXISTS ${libdir}/libc.a OR NOT EXISTS ${incdir}/stdio.h))
    set(why "musl for ${arch} is not installed (${libdir}/libc.a, ${incdir})")
  endif()
  if(NOT why STREQUAL "")
    message(STATUS "${target} stub: not built, ${why}")
    set_property(GLOBAL PROPERTY TROXU_${key}_STUB_MISSING "${why}")
    return()
  endif()

  set(name troxu-stub-${target})
  set(objdir ${CMAKE_CURRENT_BINARY_DIR}/${name}.objs)
  set(objects)
  troxu_stub_objects(objects ${objdir} .o ${target} SOURCES ${linux_sources}
    COMPILE ${TROXU_LINUX_CXX} --target=${arch}-linux-musl -isystem ${incdir} ${TROXU_LINUX_FLAGS})

  # The image must not hold the archive marker, or the search would stop
  # inside the stub, nor outgrow its budget: either check fails the build and
  # removes the image.
  set(image ${CMAKE_BINARY_DIR}/troxu-sfx-${target})
  add_custom_command(OUTPUT ${image}
    COMMAND ${TROXU_LINUX_LD} -static --gc-sections --strip-all --build-id=none -z noexecstack
            -o ${image} ${libdir}/crt1.o ${libdir}/crti.o ${objects} ${libdir}/libc.a ${libdir}/crtn.o
    COMMAND ${CMAKE_COMMAND} -DIMAGE=${image} -DMARKER_SOURCE=${PROJECT_SOURCE_DIR}/archive/marker.cpp
            -P ${PROJECT_SOURCE_DIR}/cmake/TroxuCheckNoMarker.cmake
    COMMAND ${CMAKE_COMMAND} -DIMAGE=${image} -DLIMIT=${budget} -P ${PROJECT_SOURCE_DIR}/cmake/TroxuCheckSize.cmake
    DEPENDS ${objects} ${PROJECT_SOURCE_DIR}/cmake/TroxuCheckNoMarker.cmake
            ${PROJECT_SOURCE_DIR}/cmake/TroxuCheckSize.cmake
    COMMENT "${target}: ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${image})
  set_target_properties(${name} PROPERTIES TROXU_IMAGE ${image})
endfunction()

# 64 KiB for each, with the DOS stub's 19 KB from the same core in mind.
troxu_linux_stub(linux-x86_64 x86_64 65536)
troxu_linux_stub(linux-aarch64 aarch64 65536)

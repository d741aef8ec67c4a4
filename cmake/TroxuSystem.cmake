# troxu_system_library(NAME SOURCES...): a library of the system's own code.
# It builds without exceptions, RTTI or the standard library's containers, so
# that the same sources compile for real-mode DOS.
set(TROXU_SYSTEM_FLAGS -fno-exceptions -fno-rtti -fno-strict-aliasing -Wall -Wextra)

function(troxu_system_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TROXU_SYSTEM_FLAGS})
endfunction()

# troxu_stub_sources(OUT LIBRARIES...): appends to OUT the C++ sources of the
# system libraries given, as paths relative to the project, so that every
# stub (DOS, static Linux, Windows) compiles exactly what the host build's
# libraries hold and the builds never drift apart.
function(troxu_stub_sources out)
  set(list ${${out}})
  foreach(lib ${ARGN})
    get_target_property(dir ${lib} SOURCE_DIR)
    get_target_property(sources ${lib} SOURCES)
    foreach(src ${sources})
      if(NOT IS_ABSOLUTE ${src})
        set(src ${dir}/${src})
      endif()
      file(RELATIVE_PATH src ${PROJECT_SOURCE_DIR} ${src})
      if(src MATCHES "\\.cpp$")
        list(APPEND list ${src})
      endif()
    endforeach()
  endforeach()
  set(${out} ${list} PARENT_SCOPE)
endfunction()

# troxu_stub_objects(OUT OBJDIR SUFFIX LABEL SOURCES src... COMPILE cmd...
#                    [FREESTANDING regex]): one custom command per source
# (paths relative to the project) that compiles it with COMPILE into
# OBJDIR/<path with _ for />SUFFIX, with its header dependencies; the objects'
# paths are appended to OUT. Sources matching FREESTANDING also get
# -fno-builtin (loops that must not become calls to memcpy and friends).
function(troxu_stub_objects out objdir suffix label)
  cmake_parse_arguments(arg "" "FREESTANDING" "SOURCES;COMPILE" ${ARGN})
  set(objects ${${out}})
  foreach(src ${arg_SOURCES})
    string(REPLACE "/" "_" stem ${src})
    set(obj ${objdir}/${stem}${suffix})
    set(extra)
    if(arg_FREESTANDING AND src MATCHES "${arg_FREESTANDING}")
      set(extra -fno-builtin)
    endif()
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${objdir}
      COMMAND ${arg_COMPILE} ${extra} -MD -MF ${obj}.d -c ${PROJECT_SOURCE_DIR}/${src} -o ${obj}
      DEPENDS ${PROJECT_SOURCE_DIR}/${src}
      DEPFILE ${obj}.d
      COMMENT "${label}: ${src}"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(${out} ${objects} PARENT_SCOPE)
endfunction()

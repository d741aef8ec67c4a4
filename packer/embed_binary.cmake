# Turns a binary file into a C++ source that defines its bytes:
#   cmake -DINPUT=file -DOUTPUT=out.cpp -DSYMBOL=Name -P embed_binary.cmake
# An empty INPUT defines an empty image (Name##Size == 0), so that a build
# without that stub still links and says so at run time; an INPUT that was
# named and is missing stops the build.
if(INPUT)
  if(NOT EXISTS "${INPUT}")
    message(FATAL_ERROR "embedding ${SYMBOL}: ${INPUT} does not exist")
  endif()
  file(READ "${INPUT}" hex HEX)
else()
  set(hex "")
endif()
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
if(size EQUAL 0)
  set(body "0")
else()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} at build time; do not edit.\n"
  "#include <stddef.h>\n#include <stdint.h>\n"
  "extern const uint8_t ${SYMBOL}[] = {${body}};\n"
  "extern const size_t ${SYMBOL}Size = ${size};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")

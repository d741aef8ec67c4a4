# cmake -DIMAGE=FILE -DLIMIT=BYTES -P TroxuCheckSize.cmake
# Fails (and removes IMAGE) when the stub is larger than its budget: every
# archive carries its stub, so the stub's size is paid once per archive.
file(SIZE ${IMAGE} size)
if(size GREATER LIMIT)
  file(REMOVE ${IMAGE})
  message(FATAL_ERROR "${IMAGE} is ${size} bytes, over its budget of ${LIMIT}")
endif()

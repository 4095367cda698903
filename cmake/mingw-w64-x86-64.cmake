# Cross build of the 64-bit Windows plug-in, host and tests with mingw-w64
# (build-win64/; the common part is cmake/mingw-w64.cmake). SSE2 is part of x86-64
# itself, so no floating-point flags are needed.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TM_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

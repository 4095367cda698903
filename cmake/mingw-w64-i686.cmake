# Cross build of the 32-bit Windows plug-in, host and tests with mingw-w64
# (build-win32/; the common part is cmake/mingw-w64.cmake).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TM_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# SSE2 floating point instead of the x87 stack, as every current host CPU has it.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

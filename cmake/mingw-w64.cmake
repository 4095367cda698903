# The part the two Windows toolchain files share (cmake/mingw-w64-i686.cmake,
# cmake/mingw-w64-x86-64.cmake set TM_MINGW_TRIPLET and CMAKE_SYSTEM_PROCESSOR, then
# include this). The -posix compiler variant is used because Debian's default variant has
# no std::thread; libgcc, libstdc++ and winpthread are linked statically so the DLL
# depends only on system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${TM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TM_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TM_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine, each build in a prefix of its own (set up by run.sh;
# cmake/wine-run.sh finds it from the program's build directory).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)

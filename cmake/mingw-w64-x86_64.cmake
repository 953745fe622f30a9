# mingw-w64-x86_64.cmake: cross-building pyramid.exe for 64-bit Windows on
# Debian with MinGW-w64 (package g++-mingw-w64-x86-64): the preset `windows`
# uses it. The program then builds against MinGW's own Win32, OpenGL and GLU
# headers and libraries, and none of ours (host/) nor the build machine's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PYRAMID_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PYRAMID_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PYRAMID_MINGW_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${PYRAMID_MINGW_TRIPLET}-windres)

# Headers, libraries and packages from MinGW's tree only; programs (the
# build's own tools, such as icotool) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${PYRAMID_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

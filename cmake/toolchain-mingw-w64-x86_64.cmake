# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix threads flavour, so
# std::thread and std::mutex work), linked statically so the .exe files need no
# MinGW DLLs next to them. Tests run under wine when it is installed.
#
#   cmake --preset windows -DVELQO_CORE_ONLY=ON     # CMakePresets.json names this file
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELQO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELQO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELQO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELQO_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELQO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest (and gtest discovery) start the test programs through wine, in a prefix of
# this build's own (see wine-run.sh); scripts/test-windows.sh creates it before the
# first run, which takes longer than a test should.
find_program(VELQO_WINE NAMES wine)
if(VELQO_WINE)
  set(VELQO_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "wine prefix for the tests")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${VELQO_WINEPREFIX})
endif()

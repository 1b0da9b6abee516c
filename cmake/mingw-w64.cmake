# Cross-building for 64-bit Windows with Debian's MinGW-w64, the POSIX
# threads flavour (g++-mingw-w64-x86-64-posix):
#
#   cmake -B build/windows --toolchain cmake/mingw-w64.cmake
#
# The programs are linked statically, so that they import nothing but
# Windows' own DLLs and run on a bare Windows PC, with ASLR (high-entropy
# addresses too) and DEP. With wine installed, the build's programs run
# under it: each build tree has a wine prefix of its own, in its folder wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_target x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_target}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_target}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_target}-windres)

# Libraries and headers for Windows only; the build's tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-static -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat")

find_program(WINE_PROGRAM wine)
if(WINE_PROGRAM)
  set(MINGW_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
  # Without address randomisation for wine itself: now and then it finds the
  # fixed address of the page it shares with every Windows program taken,
  # and the program never starts ("failed to map the shared user data").
  find_program(SETARCH_PROGRAM setarch)
  set(mingw_no_randomising "")
  if(SETARCH_PROGRAM)
    set(mingw_no_randomising ${SETARCH_PROGRAM} x86_64 -R)
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEPREFIX=${MINGW_WINEPREFIX} WINEDEBUG=-all
    ${mingw_no_randomising} ${WINE_PROGRAM})
endif()

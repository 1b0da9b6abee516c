# Cross-building for 64-bit ARM Linux (Debian's arm64) with Debian's
# cross toolchain (g++-aarch64-linux-gnu, whose libraries and headers are in
# /usr/aarch64-linux-gnu):
#
#   cmake -B build/arm64 --toolchain cmake/debian-cross.cmake
#
# With qemu-user installed, the build's programs run under qemu-aarch64, on
# the loader and the libraries of that folder, which they were linked with.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(arm64_target aarch64-linux-gnu)
set(arm64_sysroot /usr/${arm64_target})
set(CMAKE_C_COMPILER ${arm64_target}-gcc)
set(CMAKE_CXX_COMPILER ${arm64_target}-g++)

# Libraries and headers for ARM only; the build's tools from the host.
set(CMAKE_FIND_ROOT_PATH ${arm64_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The search path keeps the loader to the libraries of its own folder.
# Without it the loader takes those that /etc/ld.so.cache lists, and once
# Debian's own arm64 libc is installed (the package needs it, see
# cmake/package.cmake) that is a libc of another build than the loader's,
# and the programs hang.
find_program(QEMU_AARCH64_PROGRAM qemu-aarch64)
if(QEMU_AARCH64_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${QEMU_AARCH64_PROGRAM} -L ${arm64_sysroot} -E LD_LIBRARY_PATH=${arm64_sysroot}/lib)
endif()

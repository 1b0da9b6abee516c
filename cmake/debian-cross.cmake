# Cross-building for another Debian architecture with Debian's cross
# toolchain of its GNU triplet (g++-TRIPLET, whose libraries and headers are
# in /usr/TRIPLET), given in CROSS_TRIPLET:
#
#   cmake -B build/arm64 --toolchain cmake/debian-cross.cmake \
#         -DCROSS_TRIPLET=aarch64-linux-gnu        (arm64)
#                        =arm-linux-gnueabihf      (armhf)
#
# With qemu-user installed, the build's programs run under qemu's emulator
# of the triplet's processor, on the loader and the libraries of that
# folder, which they were linked with.

if(NOT CROSS_TRIPLET)
  message(FATAL_ERROR "cmake/debian-cross.cmake needs the target's GNU triplet: "
                      "-DCROSS_TRIPLET=aarch64-linux-gnu, arm-linux-gnueabihf, ...")
endif()
# The projects that CMake makes to try the compiler read this file too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CROSS_TRIPLET)

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${CROSS_TRIPLET})

set(cross_sysroot /usr/${CROSS_TRIPLET})
set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)

# Libraries and headers for the target only; the build's tools from the host.
set(CMAKE_FIND_ROOT_PATH ${cross_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu names its emulators by the processor, as the triplet does, but for
# i386's and ppc64el's.
string(REGEX REPLACE "^i.86$" "i386" cross_qemu ${CMAKE_SYSTEM_PROCESSOR})
string(REPLACE "powerpc64le" "ppc64le" cross_qemu ${cross_qemu})

# The search path keeps the loader to the libraries of its own folder.
# Without it the loader takes those that /etc/ld.so.cache lists, and once
# Debian's own libc of the architecture is installed (the package needs it,
# see cmake/package.cmake) that is a libc of another build than the
# loader's, and the programs hang.
find_program(CROSS_QEMU_PROGRAM qemu-${cross_qemu})
if(CROSS_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CROSS_QEMU_PROGRAM} -L ${cross_sysroot} -E LD_LIBRARY_PATH=${cross_sysroot}/lib)
endif()

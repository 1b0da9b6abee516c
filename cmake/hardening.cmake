# hostel_hardening: the compile flags that Debian hardens its packages with,
# for the program's own targets to link (HOSTEL_HARDEN; on in the release,
# windows and cross-built Linux presets). Empty when HOSTEL_HARDEN is off.
#
# On Linux they are what dpkg-buildflags gives a Debian package as its
# hardening (with DEB_BUILD_MAINT_OPTIONS=hardening=+all, less what it gives
# with hardening=-all), written down: hostel_fixed_hardening, which bookworm's
# dpkg (1.21) gives on every architecture, and hostel_hardening_extras, for
# the architecture built for, which trixie's (1.22) gives besides and the
# project wants on bookworm too. Asked on amd64, arm64 and armhf of both
# releases, dpkg-buildflags names no flag beyond these, so the build does not
# ask it; the package test does (tests/package.py), and fails on a release
# that hardens with a flag that this file lacks. The extras are
#
#   -fstack-clash-protection: every architecture built here (GCC probes
#       the stack a page at a time on 32-bit ARM too);
#   branch protection, where the processor has it: -fcf-protection on
#       x86-64 (IBT and the shadow stack), -mbranch-protection=standard on
#       aarch64 (return addresses signed, indirect branches only to marked
#       places). 32-bit ARM (armhf) has neither: GCC refuses both there.
#
# PIE needs no flag (GCC builds PIE by default; CMake asks for it anyway, see
# POSITION_INDEPENDENT_CODE), and relro and bind-now are linker flags that
# the program always gets (CMakeLists.txt).
#
# _FORTIFY_SOURCE only works with optimisation: glibc warns without it, so a
# hardened build is an optimised one (Release, RelWithDebInfo).

add_library(hostel_hardening INTERFACE)

set(hostel_fixed_hardening
  -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security)

# The package's tests read the extras too, so they are set with HOSTEL_HARDEN
# off as well.
set(hostel_hardening_extras "")
if(NOT WIN32)
  set(hostel_hardening_extras -fstack-clash-protection)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    list(APPEND hostel_hardening_extras -fcf-protection)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    list(APPEND hostel_hardening_extras -mbranch-protection=standard)
  endif()
endif()

if(NOT HOSTEL_HARDEN)
  return()
endif()

# ------------------------------------------------------------- Windows --
#
# hostel.exe, cross-built with MinGW-w64's GCC (on in the windows preset).
# Debian's hardening is for Debian's own programs, not for Windows ones, so
# hostel.exe gets hostel_fixed_hardening alone: Linux's extras do nothing
# there or cannot build. The Windows tests check the
# program's compile commands for this list, which is set with HOSTEL_HARDEN
# off as well.
#
#   -fstack-protector-strong, -D_FORTIFY_SOURCE=2: their checks
#       (__stack_chk_fail, __memcpy_chk and the rest) are in GCC's libssp,
#       linked from its archive like everything else (-static), so the
#       program needs no libssp-0.dll. libssp seeds the guard through
#       ADVAPI32.dll, one of Windows' own.
#   -Wformat -Werror=format-security: as on Linux.
#
# Left out:
#
#   -fstack-clash-protection: on Windows every frame of more than a page is
#       already taken a page at a time, by ___chkstk_ms, since the stack
#       grows through its guard page. And with the flag, bookworm's GCC 12 stops with
#       an internal compiler error (in i386_pe_seh_unwind_emit) on any
#       frame of more than 16 KiB, which it probes in a loop.
#   -fcf-protection: it builds, but only puts ENDBR64 at branch targets,
#       which Windows never checks (it has no IBT). Windows' shadow stack is
#       asked for by the CETCOMPAT bit of the PE header, which bookworm's ld
#       (binutils 2.40) cannot set.
#
# PIE, relro and bind-now are ELF's; the PE's ASLR and DEP are the
# toolchain's linker flags (cmake/mingw-w64.cmake).
if(WIN32)
  list(JOIN hostel_fixed_hardening " " shown)
  message(STATUS "Hardening flags, for Windows: ${shown}")
  target_compile_options(hostel_hardening INTERFACE ${hostel_fixed_hardening})
  target_link_libraries(hostel_hardening INTERFACE ssp)
  return()
endif()

set(hostel_hardening_flags ${hostel_fixed_hardening} ${hostel_hardening_extras})
list(JOIN hostel_hardening_flags " " shown)
message(STATUS "Hardening flags: ${shown}")
target_compile_options(hostel_hardening INTERFACE ${hostel_hardening_flags})

# hostel_hardening: the compile flags that Debian hardens its packages with,
# for the program's own targets to link (HOSTEL_HARDEN; on in the release,
# windows and cross-built Linux presets). Empty when HOSTEL_HARDEN is off.
#
# The flags come from dpkg-buildflags, the way a Debian package gets them:
# what it gives for the program's architecture (DEB_HOST_ARCH, so a cross
# build gets its target's flags) with DEB_BUILD_MAINT_OPTIONS=hardening=+all,
# less what it gives with hardening=-all. The difference is the hardening
# alone, so the build type keeps its own optimisation and debug flags (and
# the file prefix map and armhf's 64-bit time_t, which are no hardening,
# stay out). On bookworm that is, on every architecture, the list of
# hostel_fixed_hardening below.
#
# PIE needs no flag there (GCC builds PIE by default; CMake asks for it
# anyway, see POSITION_INDEPENDENT_CODE), and relro and bind-now are linker
# flags that the program always gets (CMakeLists.txt).
#
# The project wants more than that on Linux: hostel_hardening_extras, for
# the architecture built for. trixie's dpkg (1.22) gives them all itself;
# bookworm's (1.21) gives none, and what dpkg-buildflags leaves out is
# added. They are
#
#   -fstack-clash-protection: every architecture built here (GCC probes
#       the stack a page at a time on 32-bit ARM too);
#   branch protection, where the processor has it: -fcf-protection on
#       x86-64 (IBT and the shadow stack), -mbranch-protection=standard on
#       aarch64 (return addresses signed, indirect branches only to marked
#       places). 32-bit ARM (armhf) has neither: GCC refuses both there.
#
# Without dpkg-buildflags (not a Debian system) bookworm's list,
# hostel_fixed_hardening, is used, and the extras are added to it.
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
# dpkg-buildflags speaks for Debian's own programs, not for Windows ones, so
# the list is fixed, hostel_fixed_hardening, and Linux's extras are left out:
# they do nothing there or cannot build. The Windows tests check the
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
  message(STATUS "Hardening flags, for Windows: ${hostel_fixed_hardening}")
  target_compile_options(hostel_hardening INTERFACE ${hostel_fixed_hardening})
  target_link_libraries(hostel_hardening INTERFACE ssp)
  return()
endif()

# The compile flags (CPPFLAGS, then CXXFLAGS) that dpkg-buildflags gives with
# the hardening FEATURES (+all or -all), as a list in OUT.
function(hostel_dpkg_buildflags program features out)
  set(architecture "")
  if(hostel_debian_architecture)
    set(architecture DEB_HOST_ARCH=${hostel_debian_architecture})
  endif()
  set(flags "")
  foreach(kind IN ITEMS CPPFLAGS CXXFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=${features}
              ${architecture} ${program} --get ${kind}
      OUTPUT_VARIABLE got OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(got UNIX_COMMAND "${got}")
    list(APPEND flags ${got})
  endforeach()
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

find_program(DPKG_BUILDFLAGS_PROGRAM dpkg-buildflags)
if(DPKG_BUILDFLAGS_PROGRAM)
  hostel_dpkg_buildflags(${DPKG_BUILDFLAGS_PROGRAM} +all hostel_hardening_flags)
  hostel_dpkg_buildflags(${DPKG_BUILDFLAGS_PROGRAM} -all hostel_unhardened_flags)
  list(REMOVE_ITEM hostel_hardening_flags ${hostel_unhardened_flags})
  set(hostel_hardening_source "dpkg-buildflags")
else()
  set(hostel_hardening_flags ${hostel_fixed_hardening})
  set(hostel_hardening_source "a fixed list (no dpkg-buildflags)")
endif()

# The extras that dpkg-buildflags left out.
set(hostel_added_extras ${hostel_hardening_extras})
if(hostel_hardening_flags)
  list(REMOVE_ITEM hostel_added_extras ${hostel_hardening_flags})
endif()
list(APPEND hostel_hardening_flags ${hostel_added_extras})

message(STATUS "Hardening flags, from ${hostel_hardening_source}: ${hostel_hardening_flags}"
               " (added: ${hostel_added_extras})")
target_compile_options(hostel_hardening INTERFACE ${hostel_hardening_flags})

# hostel_hardening: the compile flags that Debian hardens its packages with,
# for the program's own targets to link (HOSTEL_HARDEN; on in the release,
# windows and arm64 presets). Empty when HOSTEL_HARDEN is off.
#
# The flags come from dpkg-buildflags, the way a Debian package gets them:
# what it gives for the program's architecture (DEB_HOST_ARCH, so a cross
# build gets its target's flags) with DEB_BUILD_MAINT_OPTIONS=hardening=+all,
# less what it gives with hardening=-all. The difference is the hardening
# alone, so the build type keeps its own optimisation and debug flags (and
# the file prefix map, which is not hardening, stays out). On bookworm that
# is, on amd64 and arm64 alike,
#
#   -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security
#
# PIE needs no flag there (GCC builds PIE by default; CMake asks for it
# anyway, see POSITION_INDEPENDENT_CODE), and relro and bind-now are linker
# flags that the program always gets (CMakeLists.txt).
#
# bookworm's dpkg (1.21) does not yet give -fstack-clash-protection, nor
# the branch protection that later dpkg (1.22) gives: -fcf-protection on
# amd64, -mbranch-protection=standard on arm64 (return addresses signed,
# indirect branches only to marked places). On x86-64 and on aarch64 they
# are added when dpkg-buildflags leaves them out.
#
# Without dpkg-buildflags (not a Debian system) the fixed list below is used.
#
# _FORTIFY_SOURCE only works with optimisation: glibc warns without it, so a
# hardened build is an optimised one (Release, RelWithDebInfo).

add_library(hostel_hardening INTERFACE)

if(NOT HOSTEL_HARDEN)
  return()
endif()

# ------------------------------------------------------------- Windows --
#
# hostel.exe, cross-built with MinGW-w64's GCC 12 (on in the windows preset).
# dpkg-buildflags speaks for Debian's own programs, not for Windows ones, so
# the list is fixed: Debian's compile flags, less those that do nothing or
# cannot build here.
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
#       grows through its guard page. And with the flag, GCC 12 stops with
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
  set(hostel_hardening_flags
    -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security)
  message(STATUS "Hardening flags, for Windows: ${hostel_hardening_flags}")
  target_compile_options(hostel_hardening INTERFACE ${hostel_hardening_flags})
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
  set(hostel_hardening_flags
    -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security)
  set(hostel_hardening_source "a fixed list (no dpkg-buildflags)")
endif()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  foreach(flag IN ITEMS -fstack-clash-protection -fcf-protection)
    if(NOT flag IN_LIST hostel_hardening_flags)
      list(APPEND hostel_hardening_flags ${flag})
    endif()
  endforeach()
endif()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  foreach(flag IN ITEMS -fstack-clash-protection -mbranch-protection=standard)
    if(NOT flag IN_LIST hostel_hardening_flags)
      list(APPEND hostel_hardening_flags ${flag})
    endif()
  endforeach()
endif()

message(STATUS "Hardening flags, from ${hostel_hardening_source}: ${hostel_hardening_flags}")
target_compile_options(hostel_hardening INTERFACE ${hostel_hardening_flags})

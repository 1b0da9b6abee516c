# The manual page, and the Debian package that `cmake --workflow --preset deb`
# (and `--preset arm64` or `armhf`, for those) makes with CPack. The package's own
# texts are in packaging/.
#
# Reproducible: with the same SOURCE_DATE_EPOCH in the environment, two builds
# give the same bytes. CPack takes the files' times from it, and the
# changelog's date comes from it too (string(TIMESTAMP) reads it). The umask
# must be the same as well: CPack gives the three members of the .deb archive
# the modes that the umask left them, though what they hold does not change.

# ---------------------------------------------------------- manual page --

# The page, with the project's version (cmake/package_settings.cmake). gzip
# -n leaves the file name and time out of the header, which would differ
# from one build to the next.
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT hostel.1.gz
  COMMAND ${GZIP_PROGRAM} -9 -n -c hostel.1 > hostel.1.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/hostel.1
  COMMENT "Compressing the manual page")
add_custom_target(manual_page ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/hostel.1.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/hostel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# -------------------------------------------------------------- package --

set(CPACK_GENERATOR DEB)
# Lines of the extended description, each under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION "\
The desk of a hostel with three floors of nine rooms, one to three cots
each, works through a numbered menu: book a room for one to three named
guests, show the occupancy table of all 27 rooms, cancel a guest by name,
or change a guest's name. Bookings live for one run only.
.
Answers are read as words, so they may be typed ahead on one line or piped
in from a script.")

# hostel_1.0-1_amd64.deb (or _arm64, _armhf): the Debian revision after the version
# from project(); a version without one would count as a native package.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends as dpkg-shlibdeps finds it from the libraries the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package is for the architecture that the program is built for
# (CMakeLists.txt); off Debian, CPack asks dpkg.
if(hostel_debian_architecture)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${hostel_debian_architecture})
endif()
# A cross build's Depends come from its architecture's own libraries, as on
# a machine of that architecture: dpkg-shlibdeps finds them, and their
# packages' symbols files, once dpkg takes the architecture as a foreign one
# (for arm64: dpkg --add-architecture arm64, then libc6:arm64, the one
# library that the program needs). The cross toolchain's copies in
# /usr/aarch64-linux-gnu belong to packages of the build machine, whose
# names would end up in Depends.
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE
   AND NOT EXISTS /lib/${CMAKE_LIBRARY_ARCHITECTURE}/libc.so.6)
  message(WARNING "The package cannot be made: dpkg-shlibdeps needs the libraries of "
    "${hostel_debian_architecture} itself. Install them with: "
    "dpkg --add-architecture ${hostel_debian_architecture} && apt-get update && "
    "apt-get install libc6:${hostel_debian_architecture}")
endif()
# Directories are 0755 whatever the builder's umask. CMake makes them with
# mkdir, which the umask cuts down (0700 under 077), so they are set once
# everything is staged, just before CPack packs them.
file(CONFIGURE OUTPUT directory-modes.cmake @ONLY CONTENT [[
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
set(directories "${CPACK_TEMPORARY_DIRECTORY}")
foreach(path IN LISTS staged)
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    list(APPEND directories "${path}")
  endif()
endforeach()
file(CHMOD ${directories} DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
]])
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/directory-modes.cmake)

# What a strip leaves behind that nothing reads at run time: the compilers'
# .comment. (The .note.* sections stay: the loader reads .note.gnu.property,
# and .note.gnu.build-id and .note.ABI-tag name the build and the kernel it
# needs.) Only in a stripped install, after the strip that install(TARGETS)
# does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(
      COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:hostel>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

# The copyright file (machine-readable, from LICENSE), the changelog and the
# lintian overrides belong to the package only: a plain `cmake --install` leaves them out.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE hostel_licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" hostel_copyright_line "${hostel_licence}")
set(hostel_copyright "${CMAKE_MATCH_1}")
string(FIND "${hostel_licence}" "Permission is hereby granted" hostel_terms_start)
string(SUBSTRING "${hostel_licence}" ${hostel_terms_start} -1 hostel_licence_terms)
string(STRIP "${hostel_licence_terms}" hostel_licence_terms)
# Continuation lines start with a blank; an empty one is a lone dot.
string(REPLACE "\n\n" "\n.\n" hostel_licence_terms "${hostel_licence_terms}")
string(REPLACE "\n" "\n " hostel_licence_terms " ${hostel_licence_terms}")
configure_file(packaging/copyright.in copyright @ONLY)

string(TIMESTAMP hostel_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(packaging/changelog.in changelog.Debian @ONLY)
add_custom_command(OUTPUT changelog.Debian.gz
  COMMAND ${GZIP_PROGRAM} -9 -n -c changelog.Debian > changelog.Debian.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian
  COMMENT "Compressing the package's changelog")
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
# The lintian tags that a package from outside the archive cannot clear;
# the file says why for each.
install(FILES packaging/lintian-overrides RENAME ${PROJECT_NAME}
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT debian EXCLUDE_FROM_ALL)
# Everything a plain install puts in, and the package's own files besides.
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")

# What the Debian package (cmake/package.cmake) and the Windows ZIP
# (cmake/windows_package.cmake) share: the manual page, which names the
# project's version itself (the manpage test holds them together) and which
# the one installs gzip'd and the other as HTML,
# and the package's name, maker and summary. CMakeLists.txt includes this
# before either, and CPack after.

configure_file(doc/hostel.1 hostel.1 COPYONLY)

set(CPACK_PACKAGE_NAME hostel)
set(CPACK_PACKAGE_VENDOR "The hostel developers")
# No list has been set up for the project yet: a placeholder address.
set(CPACK_PACKAGE_CONTACT "The hostel developers <hostel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "room register of a hostel, on a text console")
# The packaged program has no symbols and no debug information.
set(CPACK_STRIP_FILES ON)

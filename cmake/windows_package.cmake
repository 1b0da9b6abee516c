# The Windows package that `cmake --workflow --preset windows` makes with
# CPack: hostel-VERSION-win64.zip, holding hostel.exe, the licence, a guide
# for Windows users (README.txt, from doc/windows.txt) and the manual page as
# HTML, which any browser opens. Everything in it sits in one folder,
# hostel-VERSION-win64, so that unpacking it where other files are leaves
# them alone.
#
# Reproducible: with the same SOURCE_DATE_EPOCH in the environment, two
# builds give the same bytes, whatever their paths. ld takes the PE header's
# time from it, and CPack the times of the ZIP's entries.

# The page, with the project's version (cmake/package_settings.cmake).
find_program(MANDOC_PROGRAM mandoc)
if(MANDOC_PROGRAM)
  add_custom_command(OUTPUT hostel.html
    COMMAND ${MANDOC_PROGRAM} -Thtml hostel.1 > hostel.html
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/hostel.1
    COMMENT "Rendering the manual page as HTML")
  add_custom_target(manual_page ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/hostel.html)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/hostel.html DESTINATION . COMPONENT windows
    EXCLUDE_FROM_ALL)
else()
  message(WARNING "No mandoc: the Windows package is made without the manual page")
endif()

# The guide, with the version, and with CR LF line ends for Notepad.
configure_file(doc/windows.txt README.txt @ONLY NEWLINE_STYLE CRLF)

# The package holds the files of its own component only, all in its top
# folder: a Windows user finds hostel.exe beside its documents.
install(TARGETS hostel RUNTIME DESTINATION . COMPONENT windows EXCLUDE_FROM_ALL)
install(FILES LICENSE ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION . COMPONENT windows
  EXCLUDE_FROM_ALL)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};windows;/")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64")
# The ZIP's tests (tests/windows/windows.cmake), added before this file is
# read, take its name from the program's target when the build is generated.
set_property(TARGET hostel PROPERTY HOSTEL_PACKAGE_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})

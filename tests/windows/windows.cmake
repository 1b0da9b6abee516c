# The tests of a Windows build, included by tests/CMakeLists.txt: the
# GoogleTest suite, which it has registered already, the recorded sessions,
# the README's session, sessions of the dialogue model, failing streams, a
# session typed at a real console, the PE header and the hardening, and the
# ZIP package: its session, its guide, and two builds of it that must agree.
#
# Cross-built, every Windows program runs under wine, through the toolchain's
# CMAKE_CROSSCOMPILING_EMULATOR (cmake/mingw-w64.cmake), and all of them talk
# to one wineserver, which the fixture `wine` keeps for the whole run. On
# Windows itself the emulator is empty and the programs run as they are.

# tests/CMakeLists.txt, which includes this, sets `driver` (Python) and
# `sessions` (the recorded ones); the Windows drivers are beside this file.
set(run_windows ${CMAKE_CROSSCOMPILING_EMULATOR})
set(windows_here ${CMAKE_CURRENT_LIST_DIR})
set(wine_sessions ${driver} ${windows_here}/wine_sessions.py)
set(windows_tests "")

add_test(NAME windows.sessions
  COMMAND ${wine_sessions} recorded $<TARGET_FILE:hostel> ${sessions} -- ${run_windows})
add_test(NAME windows.readme_session
  COMMAND ${wine_sessions} readme $<TARGET_FILE:hostel> ${PROJECT_SOURCE_DIR}/README.md
          -- ${run_windows})
# A few hundred sessions, from a fixed seed: each is a Windows process, and
# wine takes a tenth of a second to start one.
add_test(NAME windows.dialogue_model
  COMMAND ${wine_sessions} model $<TARGET_FILE:hostel> 300 18 -- ${run_windows})
add_test(NAME windows.failing_streams
  COMMAND ${wine_sessions} streams $<TARGET_FILE:hostel> -- ${run_windows})
# Answer files with a UTF-8 mark, and in UTF-16LE with its mark, as Notepad
# and Windows PowerShell save them, play as plain UTF-8 does.
add_test(NAME windows.encodings
  COMMAND ${driver} ${windows_here}/wine_encodings.py $<TARGET_FILE:hostel> ${sessions}
          -- ${run_windows})
list(APPEND windows_tests windows.sessions windows.readme_session windows.dialogue_model
     windows.failing_streams windows.encodings)

# The program imports only Windows' own DLLs and is built with ASLR and DEP;
# hardened, it has the stack protector and fortify too, which the compile
# commands show, and its objects hold no writable table of code pointers.
# The flags are those that cmake/hardening.cmake gives a Windows build.
list(JOIN hostel_fixed_hardening " " windows_hardening_flags)
set(windows_binary_hardening "")
if(HOSTEL_HARDEN)
  set(windows_binary_hardening "${windows_hardening_flags}"
      ${PROJECT_BINARY_DIR}/compile_commands.json
      $<TARGET_OBJECTS:hostel> $<TARGET_OBJECTS:hostel_core> $<TARGET_OBJECTS:hostel_platform>)
endif()
add_test(NAME windows.binary
  COMMAND ${driver} ${windows_here}/windows_binary.py ${CMAKE_OBJDUMP}
          $<TARGET_FILE:hostel> ${windows_binary_hardening}
  COMMAND_EXPAND_LISTS)

# The ZIP, made by CPack as the workflow makes it, in a folder of its own;
# the program from it plays a session. Its name, which is its top folder's
# too, is cmake/windows_package.cmake's CPACK_PACKAGE_FILE_NAME, read when
# the build is generated (that file comes after this one).
set(zip_work ${CMAKE_CURRENT_BINARY_DIR}/zip)
set(zip_name $<TARGET_PROPERTY:hostel,HOSTEL_PACKAGE_FILE_NAME>)
set(zip ${zip_work}/${zip_name}.zip)
add_test(NAME windows.package.build
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake -B ${zip_work})
add_test(NAME windows.package.session
  COMMAND ${wine_sessions} package ${zip} ${PROJECT_VERSION} ${sessions}/names_as_shown
          -- ${run_windows})
# Its guide for Windows users, whose commands for cmd play its answer file,
# and its stripped program.
set(windows_package ${driver} ${windows_here}/windows_package.py)
add_test(NAME windows.package.guide
  COMMAND ${windows_package} guide ${zip} ${PROJECT_VERSION} ${CMAKE_OBJDUMP} -- ${run_windows})
set_tests_properties(windows.package.build PROPERTIES FIXTURES_SETUP hostel_zip)
set_tests_properties(windows.package.session windows.package.guide
  PROPERTIES FIXTURES_REQUIRED hostel_zip)
list(APPEND windows_tests windows.package.session windows.package.guide)
# Two trees of the windows preset's own, at two paths, with the same
# SOURCE_DATE_EPOCH: the same program and ZIP, and the program hardened.
add_test(NAME windows.package.reproducible
  COMMAND ${windows_package} reproducible ${PROJECT_SOURCE_DIR}
          ${CMAKE_CURRENT_BINARY_DIR}/reproducible ${zip_name} ${CMAKE_OBJDUMP}
          "${windows_hardening_flags}")
# Two builds and their tests take as long as ten hangs of one run.
math(EXPR reproducible_timeout "10 * ${hang_seconds}")
set_tests_properties(windows.package.reproducible PROPERTIES TIMEOUT ${reproducible_timeout})

if(NOT MINGW_WINEPREFIX)
  return()
endif()

# Only under wine: a console that a test can type at. wine in a terminal
# that tmux keeps makes one.
add_test(NAME windows.console
  COMMAND ${driver} ${windows_here}/wine_console.py $<TARGET_FILE:hostel>
          -- ${run_windows})
# The same at a console opened for writing only, which GetConsoleMode
# refuses: cmd's > CON.
add_test(NAME windows.console_write_only
  COMMAND ${driver} ${windows_here}/wine_console.py "$<TARGET_FILE:hostel> > CON"
          -- ${run_windows} cmd /c)
list(APPEND windows_tests windows.console windows.console_write_only)

# wine makes its prefix the first time it runs a program there, which takes
# longer than a run of a program: it is made before the test programs are
# built, so that listing their tests does not wait for it.
add_custom_command(OUTPUT wine_prefix.stamp
  COMMAND ${run_windows} cmd /c exit
  COMMAND ${CMAKE_COMMAND} -E touch wine_prefix.stamp
  COMMENT "Making the wine prefix that the tests run in")
add_custom_target(wine_prefix DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/wine_prefix.stamp)
foreach(program IN ITEMS hostel_test console_test platform_test)
  add_dependencies(${program} wine_prefix)
endforeach()

# The one wineserver. The GoogleTest cases are registered when ctest reads
# them (gtest_discover_tests), so the fixture is added to them then, by a
# script that ctest reads after theirs. A case that crashes fails by what
# wine prints, its debugger's report or the fault: the debugger now and then
# ends the program with status 0.
find_program(WINESERVER_PROGRAM wineserver REQUIRED)
set(wine_server ${driver} ${windows_here}/wine_server.py)
add_test(NAME wine.start
  COMMAND ${wine_server} start ${WINESERVER_PROGRAM} ${MINGW_WINEPREFIX} -- ${run_windows})
add_test(NAME wine.stop COMMAND ${wine_server} stop ${WINESERVER_PROGRAM} ${MINGW_WINEPREFIX})
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)
set_property(TEST ${windows_tests} APPEND PROPERTY FIXTURES_REQUIRED wine)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/wine_fixture.cmake [[
foreach(suite IN ITEMS hostel_test_TESTS console_test_TESTS platform_test_TESTS)
  if(${suite})
    set_tests_properties(${${suite}} PROPERTIES FIXTURES_REQUIRED wine
                         FAIL_REGULAR_EXPRESSION "wine: Unhandled;Segmentation fault")
  endif()
endforeach()
]])
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
  ${CMAKE_CURRENT_BINARY_DIR}/wine_fixture.cmake)

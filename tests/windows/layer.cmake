# The Windows layer's tests that need no Windows, included by
# tests/CMakeLists.txt on every system: its conversions, and its reader and
# writer over Win32 calls made of strings. A Windows build adds them to
# platform_test, beside the tests on Windows' own calls; any other build
# runs them as win32_layer_test, over a stand-in for <windows.h>, under the
# sanitizers where the build has them.
set(win32_layer_tests ${CMAKE_CURRENT_LIST_DIR}/conversions_test.cpp
                      ${CMAKE_CURRENT_LIST_DIR}/reader_writer_test.cpp)
if(WIN32)
  set(win32_layer_test platform_test)
  target_sources(platform_test PRIVATE ${win32_layer_tests})
else()
  set(win32_layer_test win32_layer_test)
  add_executable(win32_layer_test ${win32_layer_tests})
  target_include_directories(win32_layer_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/stand_in)
  # The core for its headers' folder and, in a sanitizer build, the
  # sanitizers' options; nothing of it is linked in.
  target_link_libraries(win32_layer_test PRIVATE hostel_core hostel_warnings GTest::gtest_main)
  gtest_discover_tests(win32_layer_test ${gtest_discovery})
endif()
# The conversions write what the recorded sessions print.
target_compile_definitions(${win32_layer_test} PRIVATE HOSTEL_SESSIONS="${sessions}")

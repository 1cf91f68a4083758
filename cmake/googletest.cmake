# GoogleTest from Debian's source package, built by whichever toolchain configures us.
set(CHROMELT_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${CHROMELT_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# chromelt_add_test(NAME name SOURCES ... LIBS ... [ENTRIES]): one test program, run by CTest as one
# test under the given name (through wine in the Windows build); with ENTRIES the caller adds the
# program's entries itself (chromelt_add_test_entry), parts of it that run side by side.
function(chromelt_add_test)
  cmake_parse_arguments(T "ENTRIES" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME}_tests ${T_SOURCES})
  target_link_libraries(${T_NAME}_tests PRIVATE ${T_LIBS} chromelt_test_support GTest::gtest GTest::gtest_main)
  if(TARGET chromelt_win32_standin)
    target_link_libraries(${T_NAME}_tests PRIVATE chromelt_win32_standin)
  endif()
  if(NOT T_ENTRIES)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME}_tests --gtest_brief=1)
  endif()
endfunction()

# chromelt_add_test_entry(PROGRAM NAME FILTER): the tests of a program that FILTER (GoogleTest's
# --gtest_filter) names, as one CTest entry.
function(chromelt_add_test_entry program name filter)
  add_test(NAME ${name} COMMAND ${program}_tests --gtest_brief=1 --gtest_filter=${filter})
endfunction()

# chromelt_tests_use_wine(): the tests of this directory run under wine (in the Windows builds): after
# the test that readies the build tree's prefix, before the one that ends its server (tests/CMakeLists.txt).
function(chromelt_tests_use_wine)
  if(WIN32)
    get_property(tests DIRECTORY PROPERTY TESTS)
    if(tests)
      set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED wine)
    endif()
  endif()
endfunction()

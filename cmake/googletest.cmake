# GoogleTest from Debian's source package, built by whichever toolchain configures us.
set(CHROMELT_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${CHROMELT_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# chromelt_add_test(NAME name SOURCES ... LIBS ...): one test program, run by CTest as one test
# under the given name (through wine in the Windows build).
function(chromelt_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME}_tests ${T_SOURCES})
  target_link_libraries(${T_NAME}_tests PRIVATE ${T_LIBS} chromelt_test_support GTest::gtest GTest::gtest_main)
  if(TARGET chromelt_win32_standin)
    target_link_libraries(${T_NAME}_tests PRIVATE chromelt_win32_standin)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME}_tests --gtest_brief=1)
endfunction()

# quelt_add_test(NAME n SOURCES ... [LIBS ...] [XVFB | NO_X]): one test executable, one CTest
# entry. XVFB: on Linux the executable's main starts a private Xvfb and sets DISPLAY before the
# tests; under Wine the harness (scripts/with-wine.sh) provides the display. NO_X: only the
# support that needs no display (quelt_test_base), as olvix-stat's tests have in every build.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

function(quelt_add_test)
  cmake_parse_arguments(T "XVFB;NO_X" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_NO_X)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} quelt_test_base GTest::gtest)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} quelt_test_support GTest::gtest)
  endif()
  if(T_XVFB AND NOT WIN32)
    target_link_libraries(${T_NAME} PRIVATE quelt_test_xvfb_main)
  else()
    target_link_libraries(${T_NAME} PRIVATE quelt_test_main)
  endif()
  target_compile_definitions(${T_NAME} PRIVATE
      QUELT_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

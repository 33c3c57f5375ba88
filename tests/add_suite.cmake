# wordpost_test_suite(NAME LIBS...): one GoogleTest executable from the *.cc of
# the calling folder, registered with CTest test by test.
function(wordpost_test_suite name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} test_common GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "WORDPOST_BIN_DIR=${PROJECT_BINARY_DIR}/bin"
               SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

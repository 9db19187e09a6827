# The relay's own functions (tests/relay's relay_tests, from the same
# sources) under wine, on the Windows builds: tests/relay builds its process
# and load tests on Linux only, so the Windows build names the unit tests
# here. Keep the list that of relay_tests in tests/relay/CMakeLists.txt.
set(dir ${PROJECT_SOURCE_DIR}/tests/relay)
add_executable(relay_tests ${dir}/relay_options_test.cpp ${dir}/relay_request_test.cpp ${dir}/system_prompt_test.cpp
               ${dir}/latest_only_test.cpp ${dir}/completion_line_test.cpp ${dir}/upstream_diagnosis_test.cpp)
target_link_libraries(relay_tests PRIVATE relay_core GTest::gtest_main)
quiplark_warnings(relay_tests)
gtest_discover_tests(relay_tests TEST_PREFIX "relay." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)

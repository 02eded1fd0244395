# The browser integration's end-to-end suite (labels "app" and "node"): a client on npm's
# tweetnacl starts the `tarnwick` executable as Firefox starts its native-messaging host, and the
# relay reaches the listener that the application's own set-up starts.
if(TARNWICK_TESTS)
  file(GLOB BROWSER_NODE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/browser_node/*_test.cpp)
  add_executable(app_browser_node_tests ${BROWSER_NODE_TESTS})
  target_link_libraries(app_browser_node_tests PRIVATE tarnwick_app_test_support GTest::gtest_main)
  target_compile_definitions(app_browser_node_tests PRIVATE
    TARNWICK_EXECUTABLE="$<TARGET_FILE:tarnwick>"
    BROWSER_CLIENT_SCRIPT="${PROJECT_SOURCE_DIR}/core/tests/data/browser/extension_client.js")
  add_dependencies(app_browser_node_tests tarnwick)
  gtest_discover_tests(app_browser_node_tests DISCOVERY_TIMEOUT 60 TEST_PREFIX "app_browser_node_tests.")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/app_browser_node_tests_labels.cmake
       "foreach(test \${app_browser_node_tests_TESTS})\n"
       "  set_tests_properties(\${test} PROPERTIES LABELS \"app;node\")\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/app_browser_node_tests_labels.cmake)
endif()

# Locking and unlocking: the screen-lock and sleep watcher and the start-up keyring sweep talk
# D-Bus through GIO. Their suites run against python3-dbusmock's services on a private bus that
# each test starts itself (label dbus).
pkg_check_modules(LOCKING_GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(tarnwick_app PRIVATE PkgConfig::LOCKING_GIO)

if(TARNWICK_TESTS)
  file(GLOB LOCK_DBUS_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/dbus/*_test.cpp)
  add_executable(lock_dbus_tests ${LOCK_DBUS_TESTS} ${CMAKE_CURRENT_SOURCE_DIR}/tests/dbus/support/private_bus.cpp)
  target_include_directories(lock_dbus_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/dbus)
  target_link_libraries(lock_dbus_tests PRIVATE tarnwick_app_test_support PkgConfig::LOCKING_GIO GTest::gtest_main)
  gtest_discover_tests(lock_dbus_tests DISCOVERY_TIMEOUT 60 TEST_PREFIX "lock_dbus_tests."
                       PROPERTIES LABELS dbus)
endif()

# Sync supervision: the WebDAV passwords in the Secret Service through libsecret. Its suites that
# need a session bus with a keyring, or the Apache WebDAV server, start them themselves; they are
# the *_suite.cpp files of tests/sync_services, each a program of its own with its labels.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(tarnwick_app PUBLIC PkgConfig::LIBSECRET)

file(GLOB SYNC_SERVICE_SUITES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/sync_services/*_suite.cpp)
if(TARNWICK_TESTS AND SYNC_SERVICE_SUITES)
  file(GLOB SYNC_SERVICE_SUPPORT CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/sync_services/support/*.cpp)
  add_library(tarnwick_sync_service_support STATIC ${SYNC_SERVICE_SUPPORT})
  target_include_directories(tarnwick_sync_service_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/sync_services)
  # gcr's mock prompter answers gnome-keyring's prompts in the suites without a login keyring.
  pkg_check_modules(GCR_BASE REQUIRED IMPORTED_TARGET gcr-base-3)
  target_link_libraries(tarnwick_sync_service_support PUBLIC tarnwick_app_test_support PkgConfig::GCR_BASE)
  foreach(suite_source ${SYNC_SERVICE_SUITES})
    get_filename_component(suite_name ${suite_source} NAME_WE)
    add_executable(${suite_name} ${suite_source})
    target_link_libraries(${suite_name} PRIVATE tarnwick_sync_service_support GTest::gtest_main)
    # The name says which services the suite starts: "keyring" a bus, "apache" the server too.
    set(labels app dbus)
    if(suite_name MATCHES "apache")
      list(APPEND labels apache)
    endif()
    # Several labels cannot pass through the discovery's PROPERTIES: they are set on the
    # discovered tests afterwards.
    gtest_discover_tests(${suite_name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${suite_name}.")
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${suite_name}_labels.cmake)
    file(WRITE ${labels_file}
         "foreach(test \${${suite_name}_TESTS})\n"
         "  set_tests_properties(\${test} PROPERTIES LABELS \"${labels}\")\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endforeach()
endif()

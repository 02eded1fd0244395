# The clipboard's Wayland data-control client: a static library of its own on wayland-client. The
# compositors' data-control protocols come as our own descriptions of the interfaces used (the
# system ships neither); wayland-scanner turns them into code at build time.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

set(CLIPBOARD_WAYLAND_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/clipboard/wayland)
set(CLIPBOARD_WAYLAND_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated/clipboard/wayland)
file(MAKE_DIRECTORY ${CLIPBOARD_WAYLAND_GENERATED_DIR})

set(CLIPBOARD_PROTOCOL_CODE)
set(CLIPBOARD_PROTOCOL_HEADERS)
foreach(protocol ext-data-control-v1 wlr-data-control-unstable-v1)
  set(xml ${CLIPBOARD_WAYLAND_SOURCE_DIR}/protocols/${protocol}.xml)
  set(code ${CLIPBOARD_WAYLAND_GENERATED_DIR}/${protocol}-protocol.c)
  set(client_header ${CLIPBOARD_WAYLAND_GENERATED_DIR}/${protocol}-client-protocol.h)
  # The server side is for the tests' stand-in compositor only.
  set(server_header ${CLIPBOARD_WAYLAND_GENERATED_DIR}/${protocol}-server-protocol.h)
  add_custom_command(
    OUTPUT ${code} ${client_header} ${server_header}
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${client_header}
    COMMAND ${WAYLAND_SCANNER} server-header ${xml} ${server_header}
    DEPENDS ${xml}
    COMMENT "Generating the ${protocol} protocol code"
    VERBATIM)
  list(APPEND CLIPBOARD_PROTOCOL_CODE ${code})
  list(APPEND CLIPBOARD_PROTOCOL_HEADERS ${client_header} ${server_header})
endforeach()

file(GLOB CLIPBOARD_WAYLAND_SOURCES CONFIGURE_DEPENDS ${CLIPBOARD_WAYLAND_SOURCE_DIR}/*.cpp)
add_library(tarnwick_wayland_clipboard STATIC ${CLIPBOARD_WAYLAND_SOURCES} ${CLIPBOARD_PROTOCOL_CODE}
                                              ${CLIPBOARD_PROTOCOL_HEADERS})
target_compile_options(tarnwick_wayland_clipboard PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wshadow>)
target_include_directories(tarnwick_wayland_clipboard PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src
                           PRIVATE ${CLIPBOARD_WAYLAND_GENERATED_DIR})
target_link_libraries(tarnwick_wayland_clipboard PUBLIC kdbxmill PRIVATE PkgConfig::WAYLAND_CLIENT Threads::Threads)
target_link_libraries(tarnwick_app PUBLIC tarnwick_wayland_clipboard)

if(TARNWICK_TESTS)
  pkg_check_modules(WAYLAND_SERVER REQUIRED IMPORTED_TARGET wayland-server)
  pkg_check_modules(CLIPBOARD_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
  # The stand-in compositor, the display servers the suites start and a shell of GTK's clipboard.
  file(GLOB CLIPBOARD_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/wayland/support/*.cpp)
  add_library(tarnwick_clipboard_test_support STATIC ${CLIPBOARD_TEST_SUPPORT})
  target_include_directories(tarnwick_clipboard_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/wayland
                                                                   ${CLIPBOARD_WAYLAND_GENERATED_DIR})
  target_link_libraries(tarnwick_clipboard_test_support PUBLIC tarnwick_app_test_support tarnwick_wayland_clipboard
                        PkgConfig::WAYLAND_SERVER PkgConfig::WAYLAND_CLIENT PkgConfig::CLIPBOARD_GTK)

  # Every suite here talks to a display server it starts itself; the name adds "x11" or
  # "wayland" to the labels.
  file(GLOB CLIPBOARD_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/wayland/*_test.cpp)
  foreach(test_source ${CLIPBOARD_TESTS})
    get_filename_component(test_name ${test_source} NAME_WE)
    add_executable(${test_name} ${test_source})
    target_link_libraries(${test_name} PRIVATE tarnwick_clipboard_test_support GTest::gtest_main)
    set(labels app gui)
    foreach(label x11 wayland slow)
      if(test_name MATCHES "(^|_)${label}_")
        list(APPEND labels ${label})
      endif()
    endforeach()
    gtest_discover_tests(${test_name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${test_name}.")
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${test_name}_labels.cmake)
    file(WRITE ${labels_file}
         "foreach(test \${${test_name}_TESTS})\n"
         "  set_tests_properties(\${test} PROPERTIES LABELS \"${labels}\")\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endforeach()
endif()

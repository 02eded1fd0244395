# The desktop shell on GTK 3, WebKitGTK 4.1 and gtk-layer-shell (app/src/shell/gtk), the
# `tarnwick` executable, and the tests that need a display (app/tests/gui, label "gui"): each
# of those starts Xvfb and a session bus of its own.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(GTK_LAYER_SHELL REQUIRED IMPORTED_TARGET gtk-layer-shell-0)
find_package(nlohmann_json 3.11 REQUIRED)

# JavaScriptCore is built without type information and binds to the program's copy of
# std::shared_ptr's code; the sanitizer's vptr check would misfire inside it. Objects linked first
# in the binaries that load WebKit carry that code without the check.
set(SHELL_NO_VPTR_CHECK $<$<BOOL:${TARNWICK_SANITIZE}>:-fno-sanitize=vptr>)

file(GLOB SHELL_GTK_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/gtk/*.cpp)
add_library(tarnwick_shell_gtk STATIC ${SHELL_GTK_SOURCES})
target_compile_options(tarnwick_shell_gtk PRIVATE -Wshadow ${SHELL_NO_VPTR_CHECK})
target_include_directories(tarnwick_shell_gtk PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(tarnwick_shell_gtk PUBLIC tarnwick_app PkgConfig::GTK3 PkgConfig::WEBKITGTK
                                                PkgConfig::GTK_LAYER_SHELL nlohmann_json::nlohmann_json)

# The EGL vendor without rendering that libglvnd loads into the web process (gl_probe.hpp), with
# its description, in egl/ beside the programs. It is loaded by WebKit's processes, which carry no
# sanitizer runtime: it is built without the sanitizers whatever the build.
add_library(tarnwick_egl_vendor MODULE ${CMAKE_CURRENT_SOURCE_DIR}/egl_vendor/null_egl_vendor.cpp)
set_target_properties(tarnwick_egl_vendor PROPERTIES
  PREFIX "" OUTPUT_NAME tarnwick-egl-vendor CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/egl
  COMPILE_OPTIONS "-Wall;-Wextra;-fno-exceptions;-fno-rtti" LINK_OPTIONS "")
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/egl/tarnwick-egl-vendor.json CONTENT
  "{\"file_format_version\": \"1.0.0\", \"ICD\": {\"library_path\": \"$<TARGET_FILE:tarnwick_egl_vendor>\"}}\n")
add_dependencies(tarnwick_shell_gtk tarnwick_egl_vendor)

add_executable(tarnwick ${CMAKE_CURRENT_SOURCE_DIR}/src/main.cpp)
target_compile_options(tarnwick PRIVATE ${SHELL_NO_VPTR_CHECK})
target_link_libraries(tarnwick PRIVATE tarnwick_shell_gtk tarnwick_app)

if(TARNWICK_TESTS)
  file(GLOB GUI_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/support/*.cpp)
  add_library(tarnwick_gui_test_support STATIC ${GUI_TEST_SUPPORT})
  target_compile_options(tarnwick_gui_test_support PRIVATE ${SHELL_NO_VPTR_CHECK})
  target_include_directories(tarnwick_gui_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui)
  target_link_libraries(tarnwick_gui_test_support PUBLIC tarnwick_shell_gtk tarnwick_app_test_support
                                                         tarnwick_core_test_support GTest::gtest)

  # The program with a driver that runs a test's scripts in its page, for the end-to-end tests.
  # Only tests build it; the program itself has no such way in.
  add_executable(tarnwick_driven ${CMAKE_CURRENT_SOURCE_DIR}/src/main.cpp
                                 ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/driver/page_driver.cpp)
  target_compile_definitions(tarnwick_driven PRIVATE TARNWICK_PAGE_DRIVER)
  target_compile_options(tarnwick_driven PRIVATE ${SHELL_NO_VPTR_CHECK})
  target_include_directories(tarnwick_driven PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui)
  target_link_libraries(tarnwick_driven PRIVATE tarnwick_shell_gtk tarnwick_app)

  file(GLOB GUI_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/*_test.cpp)
  foreach(test_source ${GUI_TESTS})
    get_filename_component(test_name ${test_source} NAME_WE)
    add_executable(${test_name} ${test_source})
    target_compile_options(${test_name} PRIVATE ${SHELL_NO_VPTR_CHECK})
    target_link_libraries(${test_name} PRIVATE tarnwick_gui_test_support GTest::gtest_main)
    # Suites on sway start it with the clipboard suites' display servers.
    set(labels app gui)
    if(test_name MATCHES "_sway_")
      # Linked into a program that loads WebKit: its shared_ptr code must be without the check too.
      target_compile_options(tarnwick_clipboard_test_support PRIVATE ${SHELL_NO_VPTR_CHECK})
      target_link_libraries(${test_name} PRIVATE tarnwick_clipboard_test_support)
      list(APPEND labels wayland)
    endif()
    # Suites with a keyring start gnome-keyring on a bus of their own, with the sync suites'
    # support; the name gives the further labels.
    if(test_name MATCHES "_keyring_")
      target_link_libraries(${test_name} PRIVATE tarnwick_sync_service_support)
      list(APPEND labels dbus)
    endif()
    # "_node_": a client on Node (npm's tweetnacl) talks to the program; "_ssh_": OpenSSH's tools
    # and an sshd of the test's own.
    foreach(label apache slow node ssh)
      if(test_name MATCHES "_${label}_")
        list(APPEND labels ${label})
      endif()
    endforeach()
    if("node" IN_LIST labels)
      target_compile_definitions(${test_name} PRIVATE
        BROWSER_CLIENT_SCRIPT="${PROJECT_SOURCE_DIR}/core/tests/data/browser/extension_client.js")
    endif()
    # Suites with "_dbus_" in their name also start desktop services on their bus: a tray host
    # (our own StatusNotifierWatcher) and python3-dbusmock's notification daemon.
    if(test_name MATCHES "_dbus_")
      target_compile_definitions(${test_name} PRIVATE
        TARNWICK_TRAY_WATCHER="${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/support/status_notifier_watcher.py")
      list(APPEND labels dbus)
    endif()
    target_compile_definitions(${test_name} PRIVATE TARNWICK_EXECUTABLE="$<TARGET_FILE:tarnwick>"
                                                    TARNWICK_DRIVEN_EXECUTABLE="$<TARGET_FILE:tarnwick_driven>")
    add_dependencies(${test_name} tarnwick tarnwick_driven)
    # One CTest test per program: the suite's display, bus and shell are shared by its cases.
    add_test(NAME ${test_name} COMMAND ${test_name})
    # GTK and WebKit keep process-long allocations that the leak checker would report. The web
    # process runs in WebKit's sandbox, which needs user namespaces; CI's containers run the
    # tests as root, where bubblewrap may not have them.
    set(timeout 300)
    if("slow" IN_LIST labels)
      set(timeout 900)
    endif()
    set(environment "ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1")
    # GLib's slice allocator hides freed widgets from the address checker; the overlay's suite,
    # which moves a web view between windows, runs with plain malloc.
    if(test_name MATCHES "overlay")
      string(APPEND environment ";G_SLICE=always-malloc")
    endif()
    set_tests_properties(${test_name} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout} ENVIRONMENT "${environment}")
  endforeach()
endif()

# The least WebKitGTK program, set up as the shell sets WebKit up: shell_bench.py --floor times it.
if(TARNWICK_BENCH)
  add_executable(webkit_floor ${CMAKE_CURRENT_SOURCE_DIR}/bench/webkit_floor/webkit_floor.cpp)
  target_link_libraries(webkit_floor PRIVATE PkgConfig::GTK3 PkgConfig::WEBKITGTK)
  add_dependencies(webkit_floor tarnwick_egl_vendor)
endif()

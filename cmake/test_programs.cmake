# Test programs: the *_test.cpp files of a component are gathered into one program per module
# (the first folder under tests/) and per set of extra labels, so that a build links a handful of
# programs instead of one per file. A file's name carries its extra labels
# (sync_soak_apache_slow_test.cpp gets "apache" and "slow"), and files with the same labels in the
# same module share a program: core_sync_apache_slow_tests. New files are picked up by the glob.
#
#   tarnwick_test_programs(PREFIX core ROOT <tests dir> LABEL core EXTRA_LABELS peer apache ...
#                          LINK <libraries> DEFINITIONS <definitions> TEST_PREFIX <ON|OFF>
#                          PROGRAMS_OUT <variable> TSAN_OUT <variable>)

# The tests' own code is compiled with -Og whatever the build type: under the sanitizers -O2 more
# than doubles the compile time of a gtest file, and the code under test (the libraries) keeps
# the build type's optimisation.
set(TARNWICK_TEST_CODE_OPTIONS -Og)

function(tarnwick_test_programs)
  cmake_parse_arguments(ARG "NAME_PREFIXED" "PREFIX;ROOT;LABEL;PROGRAMS_OUT;TSAN_OUT"
                        "EXTRA_LABELS;LINK;DEFINITIONS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_ROOT}/*_test.cpp)
  list(SORT sources)
  set(programs)
  foreach(source ${sources})
    file(RELATIVE_PATH relative ${ARG_ROOT} ${source})
    if(relative MATCHES "^support/")
      continue()
    endif()
    get_filename_component(name ${source} NAME_WE)
    set(program ${ARG_PREFIX})
    if(relative MATCHES "^([^/]+)/")
      string(APPEND program "_${CMAKE_MATCH_1}")
    endif()
    set(labels ${ARG_LABEL})
    foreach(label ${ARG_EXTRA_LABELS})
      if(name MATCHES "(^|_)${label}_")
        list(APPEND labels ${label})
        string(APPEND program "_${label}")
      endif()
    endforeach()
    string(APPEND program "_tests")
    if(NOT program IN_LIST programs)
      list(APPEND programs ${program})
      set(labels_of_${program} ${labels})
    endif()
    list(APPEND sources_of_${program} ${source})
  endforeach()

  set(tsan_programs)
  foreach(program ${programs})
    add_executable(${program} ${sources_of_${program}})
    target_link_libraries(${program} PRIVATE ${ARG_LINK} GTest::gtest_main)
    target_compile_definitions(${program} PRIVATE ${ARG_DEFINITIONS})
    target_compile_options(${program} PRIVATE ${TARNWICK_TEST_CODE_OPTIONS})
    set(labels ${labels_of_${program}})
    if("tsan" IN_LIST labels)
      list(APPEND tsan_programs ${program})
    endif()
    if(ARG_NAME_PREFIXED)
      gtest_discover_tests(${program} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${program}.")
    else()
      gtest_discover_tests(${program} DISCOVERY_TIMEOUT 60)
    endif()
    # The discovered tests exist only once ctest has read the discovery's file, so the labels are
    # set by a file read after it (a list given to PROPERTIES would be split apart).
    string(REPLACE ";" "\\;" labels_text "${labels}")
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_labels.cmake)
    file(WRITE ${labels_file}
         "foreach(test \${${program}_TESTS})\n"
         "  set_tests_properties(\${test} PROPERTIES LABELS \"${labels_text}\")\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endforeach()
  if(ARG_PROGRAMS_OUT)
    set(${ARG_PROGRAMS_OUT} ${programs} PARENT_SCOPE)
  endif()
  if(ARG_TSAN_OUT)
    set(${ARG_TSAN_OUT} ${tsan_programs} PARENT_SCOPE)
  endif()
endfunction()

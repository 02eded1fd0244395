# Fuzz targets: each *_fuzz.cpp defines LLVMFuzzerTestOneInput and has its seed corpus under
# fuzz/corpus/<name>. A fuzz build (TARNWICK_FUZZ, clang) links it with libFuzzer's driver; the test
# build links the same source with a driver of our own that feeds it every file of its corpus once,
# a test labelled fuzz. So the test build compiles every target and replays what the fuzzer found
# worth keeping, and no second build of the libraries is needed for that.
#
#   tarnwick_fuzz_target(<source> LINK <libraries> [SOURCES <more sources>] [INCLUDES <dirs>])

set(TARNWICK_FUZZ_REPLAY_MAIN ${PROJECT_SOURCE_DIR}/kdbxmill/fuzz/replay/fuzz_replay.cpp)

function(tarnwick_fuzz_target source)
  cmake_parse_arguments(ARG "" "" "LINK;SOURCES;INCLUDES" ${ARGN})
  get_filename_component(name ${source} NAME_WE)
  get_filename_component(folder ${source} DIRECTORY)
  if(TARNWICK_FUZZ)
    add_executable(${name} ${source} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_targets ${name})
    set(program ${name})
  elseif(TARNWICK_TESTS AND NOT TARNWICK_TSAN)
    set(program ${name}_replay)
    add_executable(${program} ${source} ${ARG_SOURCES} ${TARNWICK_FUZZ_REPLAY_MAIN})
    add_test(NAME fuzz_replay.${name} COMMAND ${program} ${folder}/corpus/${name})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
  else()
    return()
  endif()
  target_link_libraries(${program} PRIVATE ${ARG_LINK})
  if(ARG_INCLUDES)
    target_include_directories(${program} PRIVATE ${ARG_INCLUDES})
  endif()
endfunction()

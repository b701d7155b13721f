# Helpers shared by every folder's CMakeLists.

# vorlix_library(<target> SOURCES ... [DEPS ...])
# One static library per source folder.
function(vorlix_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# vorlix_test(<target> SOURCES ... DEPS ...)
# One GoogleTest executable per library, its cases registered with ctest.
function(vorlix_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endfunction()

# vorlix_bench(<target> SOURCES ... DEPS ...)
function(vorlix_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# vorlix_fuzz(<reader> DEPS ...)
# fuzz/fuzz_<reader>.cpp becomes a libFuzzer target under clang (VORLIX_FUZZ);
# under g++ the tests folder replays fuzz/corpus/<reader>/ through a small driver.
function(vorlix_fuzz reader)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(fuzz_${reader} ${CMAKE_SOURCE_DIR}/fuzz/fuzz_${reader}.cpp)
  target_link_libraries(fuzz_${reader} PRIVATE ${ARG_DEPS})
  target_compile_options(fuzz_${reader} PRIVATE -fsanitize=fuzzer,address)
  target_link_options(fuzz_${reader} PRIVATE -fsanitize=fuzzer,address)
endfunction()

# vorlix_fuzz_replay(<reader> DEPS ...)
# Replays every file of fuzz/corpus/<reader>/ through fuzz_<reader>.cpp as one ctest.
function(vorlix_fuzz_replay reader)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(replay_${reader} ${CMAKE_SOURCE_DIR}/fuzz/fuzz_${reader}.cpp
                 ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_link_libraries(replay_${reader} PRIVATE ${ARG_DEPS})
  add_test(NAME fuzz_replay.${reader}
           COMMAND replay_${reader} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${reader})
  set_tests_properties(fuzz_replay.${reader} PROPERTIES
           ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endfunction()

# vorlix_kar_source(<out-var> DIR <folder> SYMBOL <name>)
# Packs <folder> into a resource archive at build time and sets <out-var> to a
# generated .cpp that defines `const unsigned char <name>[]` and `<name>_size`.
function(vorlix_kar_source out_var)
  cmake_parse_arguments(ARG "" "DIR;SYMBOL" "" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${ARG_DIR}/*)
  set(kar ${CMAKE_CURRENT_BINARY_DIR}/${ARG_SYMBOL}.kar)
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/${ARG_SYMBOL}.cpp)
  add_custom_command(OUTPUT ${cpp} ${kar}
                     COMMAND kar-pack ${ARG_DIR} ${kar} --cpp ${cpp} ${ARG_SYMBOL}
                     DEPENDS kar-pack ${files}
                     COMMENT "Packing ${ARG_DIR} into ${ARG_SYMBOL}")
  set(${out_var} ${cpp} PARENT_SCOPE)
endfunction()

# Helpers shared by every folder's CMakeLists.

# vorlix_library(<target> SOURCES ... [DEPS ...])
# One static library per source folder.
function(vorlix_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  if(VORLIX_SANITIZE)
    # The sanitizer build links every folder's library into one shared
    # library (vorlix_link_engine_once below). Calls inside it bind to its
    # own definitions, as in a static link, so the compiler inlines and
    # checks them the same way.
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${target} PRIVATE -fno-semantic-interposition)
    set_property(GLOBAL APPEND PROPERTY VORLIX_LIBRARIES ${target})
  endif()
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# vorlix_link_engine_once()
# Sanitizer build only, called once every folder is read. The sanitizers add
# a record for every check, so a program holding a static copy of the engine
# is well over 100 MB. Instead every folder's library is linked whole into
# one shared library, vorlix_engine (start-up is explicit: no object
# installs anything by being linked, so linking them all changes nothing),
# and every program that reaches a folder's library links it ahead of the
# static libraries. Every engine symbol is then already defined when the
# linker reaches the archives, so it takes no object from them and each
# program keeps only its own code. Symbols keep default visibility, so type
# checks across the library boundary see one type.
# A program with the property VORLIX_STATIC_ENGINE stays static: the
# archive packer (the engine's build runs it) and link checks.
function(vorlix_link_engine_once)
  if(NOT VORLIX_SANITIZE)
    return()
  endif()
  get_property(libraries GLOBAL PROPERTY VORLIX_LIBRARIES)
  set(source ${CMAKE_BINARY_DIR}/vorlix_engine.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The engine's libraries, linked whole into one shared library.\n")
  add_library(vorlix_engine SHARED ${source})
  # The engine finds plug-ins and default documents in its own module's
  # folder: beside the shared test programs, where their fixtures are put.
  set_target_properties(vorlix_engine PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Each archive once in whole (CMake's WHOLE_ARCHIVE feature would repeat
  # the archives that the libraries link one another through), then the
  # libraries as usual for the outside libraries they link.
  set(archives "")
  foreach(library IN LISTS libraries)
    list(APPEND archives $<TARGET_FILE:${library}>)
  endforeach()
  target_link_libraries(vorlix_engine PRIVATE -Wl,--whole-archive ${archives} -Wl,--no-whole-archive
                        ${libraries})
  # Every symbol resolves inside the library or the libraries it names.
  target_link_options(vorlix_engine PRIVATE LINKER:-z,defs)

  _vorlix_programs(${CMAKE_SOURCE_DIR} programs)
  foreach(program IN LISTS programs)
    get_target_property(static ${program} VORLIX_STATIC_ENGINE)
    if(static)
      continue()
    endif()
    set(seen "")
    _vorlix_reaches(${program} "${libraries}" seen found)
    if(found)
      get_target_property(linked ${program} LINK_LIBRARIES)
      set_target_properties(${program} PROPERTIES LINK_LIBRARIES "vorlix_engine;${linked}")
    endif()
  endforeach()
endfunction()

# The executables and loadable modules defined in <dir> and below.
function(_vorlix_programs dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "MODULE_LIBRARY")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _vorlix_programs(${subdir} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Whether <target> links one of <libraries>, directly or through the
# targets it links. <seen> names a list of targets already looked at.
function(_vorlix_reaches target libraries seen out)
  set(visited ${${seen}})
  set(result FALSE)
  get_target_property(type ${target} TYPE)
  set(items "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND items ${direct})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND items ${interface})
  endif()
  foreach(item IN LISTS items)
    # $<LINK_ONLY:x> and $<LINK_LIBRARY:feature,x> name x.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    string(REGEX REPLACE "^\\$<LINK_LIBRARY:[A-Za-z_]+,(.*)>$" "\\1" item "${item}")
    if(item IN_LIST libraries)
      set(result TRUE)
      break()
    endif()
    if(TARGET ${item} AND NOT item IN_LIST visited)
      list(APPEND visited ${item})
      _vorlix_reaches(${item} "${libraries}" visited deeper)
      if(deeper)
        set(result TRUE)
        break()
      endif()
    endif()
  endforeach()
  set(${seen} ${visited} PARENT_SCOPE)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# vorlix_test(<target> SOURCES ... DEPS ... [EXCLUDE <gtest filter>] [PROGRAM <program>])
# One GoogleTest executable per library, its cases registered with ctest.
# EXCLUDE leaves cases out of the registration, for cases that the folder
# registers itself with an environment of their own.
# PROGRAM puts the cases into a program made by vorlix_test_program()
# instead: <target> is then an object library linked into it, so libraries
# that several folders' tests need are linked once, and
# <build folder>/<target> is a small script that runs the program.
function(vorlix_test target)
  cmake_parse_arguments(ARG "" "EXCLUDE;PROGRAM" "SOURCES;DEPS" ${ARGN})
  find_package(GTest REQUIRED)
  if(ARG_PROGRAM)
    add_library(${target} OBJECT ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
    target_link_libraries(${ARG_PROGRAM} PRIVATE ${target})
    set_target_properties(${target} PROPERTIES VORLIX_PROGRAM ${ARG_PROGRAM})
    if(ARG_EXCLUDE)
      set_property(TARGET ${ARG_PROGRAM} APPEND PROPERTY VORLIX_EXCLUDE ${ARG_EXCLUDE})
    endif()
    file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}
         CONTENT "#!/bin/sh\n# ${target}'s cases live in ${ARG_PROGRAM}.\nexec \"$<TARGET_FILE:${ARG_PROGRAM}>\" \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    return()
  endif()
  include(GoogleTest)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  _vorlix_discover_tests(${target} "${ARG_EXCLUDE}")
endfunction()

# vorlix_test_program(<program> SOURCES ...)
# A test program that several folders' vorlix_test(... PROGRAM <program>)
# fill; SOURCES is what they share, such as a global test environment. The
# cases are registered with ctest when the calling folder is done, under
# the names they would have in programs of their own.
function(vorlix_test_program program)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${program} ${ARG_SOURCES})
  target_link_libraries(${program} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
  # A deferred call reads its arguments when it runs: the name goes in now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _vorlix_discover_program_tests [[${program}]])")
endfunction()

function(_vorlix_discover_program_tests program)
  get_target_property(exclude ${program} VORLIX_EXCLUDE)
  if(NOT exclude)
    set(exclude "")
  endif()
  list(JOIN exclude ":" exclude)
  _vorlix_discover_tests(${program} "${exclude}")
endfunction()

# vorlix_test_beside(<test target> <library>...)
# Puts loadable libraries that the cases look for beside the program that
# runs <test target>'s cases, built with it.
function(vorlix_test_beside target)
  get_target_property(program ${target} VORLIX_PROGRAM)
  if(NOT program)
    set(program ${target})
  endif()
  set_target_properties(${ARGN} PROPERTIES LIBRARY_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:${program}>)
  add_dependencies(${program} ${ARGN})
endfunction()

# vorlix_test_folders(<out_var>)
# The environment that keeps what tests write inside the build folder's
# tmp/: the temporary folder (TMPDIR), the per-user runtime folder where the
# engine makes its pipes (XDG_RUNTIME_DIR, private to the user as such a
# folder must be) and the cache folder fontconfig keeps its font cache in
# (XDG_CACHE_HOME). Makes the folders; sets <out_var> to NAME=value items.
function(vorlix_test_folders out_var)
  set(base ${CMAKE_BINARY_DIR}/tmp)
  file(MAKE_DIRECTORY ${base}/run ${base}/cache)
  file(CHMOD ${base}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(${out_var} "TMPDIR=${base}" "XDG_RUNTIME_DIR=${base}/run" "XDG_CACHE_HOME=${base}/cache" PARENT_SCOPE)
endfunction()

function(_vorlix_discover_tests target exclude)
  include(GoogleTest)
  # What the cases write goes into the build folder.
  vorlix_test_folders(folders)
  set(filter)
  if(exclude)
    set(filter TEST_FILTER "-${exclude}")
  endif()
  # Listing a sanitizer-built program's cases can take seconds on a busy
  # machine: a timed-out listing would fail the whole ctest run.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 ${filter})
  vorlix_discovered_environment(${target} "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
                                "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1" ${folders})
endfunction()

# vorlix_discovered_environment(<target> <NAME=value>...)
# Gives the cases gtest_discover_tests found in <target> these environment
# variables. Its own PROPERTIES option cannot carry them: the file it
# generates splits the list "A;B;C" into a value and property names, so
# only the first variable would reach the cases. A file ctest reads after
# the discovered cases sets the whole list on them instead.
function(vorlix_discovered_environment target)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
  list(JOIN ARGN ";" environment)
  file(WRITE ${script} "if(${target}_TESTS)\n"
                       "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${environment}]==])\n"
                       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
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
# Replays every file of fuzz/corpus/<reader>/ through fuzz/fuzz_<reader>.cpp as
# one ctest. Every target shares one program, fuzz_replay, so the libraries
# are linked once instead of once a target or a folder: each target's entry
# point is renamed, and a small generated file lists it in the table the
# driver picks from by the reader's name.
function(vorlix_fuzz_replay reader)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(program fuzz_replay)
  if(NOT TARGET ${program})
    add_executable(${program} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  endif()
  string(MAKE_C_IDENTIFIER "${reader}" id)
  set(entry vorlix_fuzz_entry_${id})
  set(listing ${CMAKE_CURRENT_BINARY_DIR}/replay_entry_${id}.cpp)
  file(CONFIGURE OUTPUT ${listing} @ONLY CONTENT [[
// Generated by vorlix_fuzz_replay(): lists one fuzz target in the replay table.
#include <cstddef>
#include <cstdint>
extern "C" int @entry@(const uint8_t* data, size_t size);
namespace replay { bool add_target(const char* name, int (*entry)(const uint8_t*, size_t)); }
static const bool listed = replay::add_target("@reader@", @entry@);
]])
  set(source ${CMAKE_SOURCE_DIR}/fuzz/fuzz_${reader}.cpp)
  target_sources(${program} PRIVATE ${source} ${listing})
  set_source_files_properties(${source} TARGET_DIRECTORY ${program}
                              PROPERTIES COMPILE_DEFINITIONS "LLVMFuzzerTestOneInput=${entry};VORLIX_FUZZ_REPLAY")
  target_link_libraries(${program} PRIVATE ${ARG_DEPS})
  add_test(NAME fuzz_replay.${reader}
           COMMAND ${program} ${reader} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${reader})
  # Targets that work in a folder of their own make it in the build folder's tmp/.
  vorlix_test_folders(folders)
  set_tests_properties(fuzz_replay.${reader} PROPERTIES
           ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1;${folders}")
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

# vorlix_tests_temporary_folder()
# Gives every test that add_test registered in the whole tree so far the
# folders of vorlix_test_folders, so what tests write goes into the build
# folder and not into the system's /tmp. Called from the last folder that
# ctest reads: its file of test properties runs once every other folder's
# tests exist. (Discovered GoogleTest cases get theirs from
# vorlix_discovered_environment.)
function(vorlix_tests_temporary_folder)
  vorlix_test_folders(folders)
  set(changes)
  foreach(item IN LISTS folders)
    string(REGEX REPLACE "^([^=]*)=" "\\1=set:" change "${item}")
    list(APPEND changes "${change}")
  endforeach()
  set(pending ${CMAKE_SOURCE_DIR})
  set(tests)
  while(pending)
    list(POP_FRONT pending directory)
    get_property(here DIRECTORY ${directory} PROPERTY TESTS)
    get_property(below DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND tests ${here})
    list(APPEND pending ${below})
  endwhile()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/temporary_folder.cmake)
  set(content "")
  foreach(name IN LISTS tests)
    string(APPEND content "set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT_MODIFICATION [==[${changes}]==])\n")
  endforeach()
  file(WRITE ${script} "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# vorlix_window_pictures_test(<name> <stem>)
# Plays tests/data/view/<stem>-steps.txt on <stem>.htm in a headless window,
# within a time limit; the log must match <stem>.txt and every screenshot
# the golden picture of its name in that folder.
function(vorlix_window_pictures_test name stem)
  set(data ${CMAKE_SOURCE_DIR}/tests/data/view)
  add_test(NAME ${name}
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/mswin/window_pictures_test.sh $<TARGET_FILE:vorlix-dev>
                   ${data}/${stem}.htm ${data}/${stem}-steps.txt ${data}/${stem}.txt
                   ${CMAKE_CURRENT_BINARY_DIR}/${stem}_scratch ${data})
  set_tests_properties(${name} PROPERTIES TIMEOUT 60
                       ENVIRONMENT FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/tests/data/fonts/fonts.conf)
endfunction()

# kaz_library(NAME DEPS... [EXCLUDE FILES...]): one static library from every
# .cpp of the folder, except files ending in _main.cpp (those are programs) and
# the files named after EXCLUDE (built into a library of their own).
function(kaz_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "EXCLUDE")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_main\\.cpp$")
  foreach(excluded ${arg_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${arg_UNPARSED_ARGUMENTS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${arg_UNPARSED_ARGUMENTS})
  endif()
endfunction()

# kaz_program(NAME MAIN_SOURCE DEPS...): a program, once its main source
# exists; `cmake --install` puts it into the prefix's bin folder.
include(GNUInstallDirs)
function(kaz_program name main)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${main})
    add_executable(${name} ${main})
    target_link_libraries(${name} PRIVATE ${ARGN})
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()

# The headers every test program parses: GoogleTest and the standard library
# parts most test files use.  They are precompiled once, by kaz_test_headers,
# and every test program reuses that one precompiled header (which needs the
# same compile flags, hence the same test settings below).
set(kaz_test_precompiled_headers <gtest/gtest.h> <algorithm> <array> <cstdint> <memory> <random> <string> <vector>
    CACHE INTERNAL "")

# kaz_test_settings(TARGET): what every test target is compiled with.
function(kaz_test_settings name)
  target_link_libraries(${name} PRIVATE kaz_test_machine GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE KAZ_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
                                             KAZ_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # The test files are not shipped: in a Release build -O3 spends most of
  # their compile time on assertion-heavy bodies that run once.  Unoptimised
  # they compile in about 30 % less time than at -O1, and the suite runs
  # about as fast with -j4 (its time is in the code under test, which keeps
  # the build's own flags).
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-O0>)
endfunction()

# kaz_test_headers: the one precompiled header of all test programs.
function(kaz_test_headers)
  if(TARGET kaz_test_headers)
    return()
  endif()
  add_library(kaz_test_headers OBJECT ${PROJECT_SOURCE_DIR}/tests/precompiled_headers.cpp)
  kaz_test_settings(kaz_test_headers)
  target_precompile_headers(kaz_test_headers PRIVATE ${kaz_test_precompiled_headers})
endfunction()

# kaz_test_folder(NAME DEPS...): one GoogleTest program from every .cpp of the
# folder; every test program has the test machine.
function(kaz_test_folder name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest_main)
  kaz_test_settings(${name})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    kaz_test_headers()
    target_precompile_headers(${name} REUSE_FROM kaz_test_headers)
  else()
    # Clang wants the same macros where a precompiled header is made and used.
    target_precompile_headers(${name} PRIVATE ${kaz_test_precompiled_headers})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# kaz_test_runs(TARGET PROGRAM...): the test program runs these programs, so
# building it builds them.  Under Ninja they are inputs of its link step only,
# and its files compile while the programs are still being built; other
# generators build them before the test program starts.
function(kaz_test_runs target)
  if(NOT TARGET ${target})
    return()
  endif()
  foreach(program IN LISTS ARGN)
    if(NOT TARGET ${program})
      continue()
    endif()
    if(CMAKE_GENERATOR MATCHES "Ninja")
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
    else()
      add_dependencies(${target} ${program})
    endif()
  endforeach()
endfunction()

# kaz_unity_groups(TARGET "A.cpp B.cpp" "C.cpp D.cpp" ...): each quoted list of
# the folder's files is compiled as one translation unit, so the GoogleTest and
# standard templates that its files share are instantiated and optimised once.
# A group holds files with no file-local names in common (a clash fails to
# compile) and stays a few seconds to compile; a file in no group, like every
# new one, is compiled on its own.
function(kaz_unity_groups target)
  if(NOT TARGET ${target})
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set(index 0)
  foreach(group IN LISTS ARGN)
    separate_arguments(files UNIX_COMMAND "${group}")
    foreach(file IN LISTS files)
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
        set_property(SOURCE ${file} PROPERTY UNITY_GROUP ${target}_${index})
      endif()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

# The standard headers that most files of the codec, the programs and the
# benchmarks include, precompiled once by kaz_code_headers.  Parsing them was
# more than half of those files' compile time.  GCC only: it takes a
# precompiled header whose macros the including file does not change.
set(kaz_code_precompiled_headers <algorithm> <array> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <memory>
    <optional> <string> <string_view> <vector> CACHE INTERNAL "")

# kaz_use_code_headers(FOLDER...): every library and program defined in the
# folders and their subfolders reuses kaz_code_headers.  A file that sets a
# macro before its first include opts out with SKIP_PRECOMPILE_HEADERS.
function(kaz_use_code_headers)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  add_library(kaz_code_headers OBJECT ${PROJECT_SOURCE_DIR}/cmake/precompiled_headers.cpp)
  target_precompile_headers(kaz_code_headers PRIVATE ${kaz_code_precompiled_headers})
  set(folders ${ARGN})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" AND NOT target STREQUAL kaz_code_headers)
        target_precompile_headers(${target} REUSE_FROM kaz_code_headers)
      endif()
    endforeach()
  endwhile()
endfunction()

# One library per component, built from every source below src/; one GoogleTest
# program from tests/; one benchmark program per file in bench/.
#
# Test programs are unity builds: CMake merges their files into batches of
# KVQ_UNITY_BATCH_SIZE, so GoogleTest and the standard headers are parsed and
# their templates compiled once a batch rather than once a file. Names at file
# scope (anonymous namespaces included) must therefore be unique within a
# component's tests/. A file that cannot share a unit is kept out with
#   set_source_files_properties(tests/x_test.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# in the component's CMakeLists.txt. A `using namespace` at file scope leaks
# into the next file of a unit: a test file opens only its own component's
# namespaces that way, or opens them inside its own namespace.
# -DKVQ_UNITY_TESTS=OFF builds every test program file by file.
#
# Besides one CTest entry per test (gtest_discover_tests, label "single"),
# each test program is run whole in one process (<name>_tests.whole, label
# "whole"), so that no test can lean on a fresh process or on state another
# test left. scripts/test.sh runs the whole runs only (ctest -LE single): a
# process per test cost the two-core CI three times the tests themselves.
# The sanitized build (CI's one pass, built once from clean) merges more files
# a unit: its units spent most of their time generating the same inline and
# template functions again (in open_driftmoor_tests three quarters of the
# code was such copies). Four units of 8 test files took 140 s on two cores,
# one unit of the 32 74 s (3.1 GB); two library units of 16 took 53 s, one
# of 32 45 s. Units of 64 cut that again: open_driftmoor_tests' four units of
# 32 took 280 s, its two of 64 211 s (3.7 GB); the application library's
# units 298 s, at 64 225 s (3.5 GB). The plain build keeps small units for
# edits.
option(KVQ_UNITY_TESTS "Build the test programs as unity builds" ON)
if(KVQ_SANITIZE)
  set(kvq_unity_test_batch 64)
  set(kvq_unity_lib_batch 64)
else()
  set(kvq_unity_test_batch 8)
  set(kvq_unity_lib_batch 16)
endif()
set(KVQ_UNITY_BATCH_SIZE ${kvq_unity_test_batch} CACHE STRING "Test files merged into one unity unit")
# The libraries are unity builds too, in larger batches: on the two cores CI
# has, a build file by file spent most of its time parsing the same headers
# again (and loading the application's precompiled header, 600 MB). The same
# rule holds for their sources: names at file scope unique within a library.
# -DKVQ_UNITY_LIBS=OFF builds them file by file.
option(KVQ_UNITY_LIBS "Build the libraries as unity builds" ON)
set(KVQ_UNITY_LIB_BATCH_SIZE ${kvq_unity_lib_batch} CACHE STRING "Library sources merged into one unity unit")

# Every test program reuses one precompiled header of GoogleTest, fmt and the
# large standard headers, owned by an object library built with the tests'
# flags. (The libraries get none of it: headers they do not include could
# change which overload their calls pick, e.g. std::quoted found by ADL. The
# application's libraries precompile only its state header, for the sources
# that include it anyway: see cmake/kvq_app_library.cmake.) Test files
# still include what they use: -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON
# -DKVQ_UNITY_TESTS=OFF checks that.
set(KVQ_TEST_PCH_HEADERS
    <gtest/gtest.h> <fmt/format.h>
    <algorithm> <array> <cmath> <cstdint> <expected> <filesystem> <functional> <map>
    <memory> <optional> <span> <string> <string_view> <utility> <variant> <vector>)
# Test code itself is compiled at -Og in optimised builds: the libraries under
# test keep their -O2, and -O2 on the test programs' unity units cost twice the
# compile time for nothing the tests measure. GCC's -Og warns of
# maybe-uninitialized values it cannot follow through optionals and vectors.
# In the sanitized build test code keeps AddressSanitizer but not the
# undefined-behaviour checks, which are for the code under test: on the test
# programs' large units they cost more than a third of the compile time.
function(kvq_test_code_options target)
  target_compile_options(${target} PRIVATE
      $<$<CONFIG:RelWithDebInfo,Release>:-Og -Wno-maybe-uninitialized>)
  if(KVQ_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined,float-cast-overflow)
  endif()
endfunction()

function(kvq_test_pch target)
  if(NOT TARGET kvq_test_pch)
    set(src ${CMAKE_BINARY_DIR}/kvq_test_pch.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "// Owner of the test programs' precompiled header.\n")
    add_library(kvq_test_pch OBJECT ${src})
    target_link_libraries(kvq_test_pch PRIVATE fmt::fmt GTest::gtest)
    target_precompile_headers(kvq_test_pch PRIVATE ${KVQ_TEST_PCH_HEADERS})
    kvq_test_code_options(kvq_test_pch)
  endif()
  kvq_test_code_options(${target})
  # The header is only used with the definitions it was built with (fmt's).
  target_link_libraries(${target} PRIVATE fmt::fmt)
  target_precompile_headers(${target} REUSE_FROM kvq_test_pch)
endfunction()

# A whole run's tests run in the order of their files' static initialisers:
# CMake links a program's unity units last first, each unit's files in order.
# With units of 8 files that order was: files 8k..8k+7 for the last k first.
# Larger units keep exactly that order (a whole run that passes in one order
# is not known to pass in another): the files are listed so that, cut into
# units of KVQ_UNITY_BATCH_SIZE and linked last first, they come out so.
function(_kvq_test_order var)
  set(files ${${var}})
  list(LENGTH files n)
  if(NOT KVQ_UNITY_TESTS OR KVQ_UNITY_BATCH_SIZE EQUAL 8 OR n LESS_EQUAL 8)
    return()
  endif()
  # The order with units of 8.
  set(order "")
  math(EXPR last "(${n} - 1) / 8")
  foreach(i RANGE ${last})
    math(EXPR begin "(${last} - ${i}) * 8")
    list(SUBLIST files ${begin} 8 block)
    list(APPEND order ${block})
  endforeach()
  # Units of B linked last first: the last unit (r files) holds the first r of
  # that order, the one before it the next B, and so on.
  set(b ${KVQ_UNITY_BATCH_SIZE})
  math(EXPR m "(${n} - 1) / ${b}")
  math(EXPR r "${n} - ${b} * ${m}")
  set(listed "")
  foreach(i RANGE ${m})
    if(i EQUAL m)
      list(SUBLIST order 0 ${r} chunk)
    else()
      math(EXPR begin "${r} + ${b} * (${m} - ${i} - 1)")
      list(SUBLIST order ${begin} ${b} chunk)
    endif()
    list(APPEND listed ${chunk})
  endforeach()
  set(${var} ${listed} PARENT_SCOPE)
endfunction()

# A GoogleTest program from the tests/ folder beside the calling CMakeLists.txt,
# linked with LINK: one CTest entry per test and one run of the whole program.
# No program when the folder holds no test file.
function(kvq_test_program target)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    _kvq_test_order(tests)
    add_executable(${target} ${tests})
    target_link_libraries(${target} PRIVATE ${ARG_LINK} GTest::gtest_main)
    # RELOCATABLE (CMake 3.32 on; ignored before) writes relative includes, so
    # that ccache hits the unity units of a clone in another folder too.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${KVQ_UNITY_TESTS}
                                                UNITY_BUILD_BATCH_SIZE ${KVQ_UNITY_BATCH_SIZE}
                                                UNITY_BUILD_RELOCATABLE ON)
    kvq_test_pch(${target})
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS single)
    add_test(NAME ${target}.whole COMMAND ${target})
    # Whole runs are the longest: started first, so that they overlap the rest.
    set_tests_properties(${target}.whole PROPERTIES LABELS whole TIMEOUT 3600 COST 500)
  endif()
endfunction()

function(kvq_component name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;BENCH_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${name} ${srcs})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${KVQ_UNITY_LIBS}
                                           UNITY_BUILD_BATCH_SIZE ${KVQ_UNITY_LIB_BATCH_SIZE}
                                           UNITY_BUILD_RELOCATABLE ON
                                           UNITY_BUILD_UNIQUE_ID KVQ_UNITY_ID)
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  # The sanitized build is the tests' one pass: its libraries compile at -Og,
  # at -O0 the tests ran five times slower than optimised. -O1 cost up to
  # twice -Og's compile time on two cores (kvq_world's units 57-63 s against
  # 27-29 s) for no faster tests (kvq_world_tests 5.5 s at both). The test
  # programs' own code stays at -O0: -O1 made their large units several
  # times slower to compile.
  if(KVQ_SANITIZE)
    target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-Og>)
  endif()

  kvq_test_program(${name}_tests LINK ${name} ${ARG_TEST_DEPS})

  if(KVQ_BENCHMARKS)
    file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
    foreach(bench ${benches})
      get_filename_component(bench_name ${bench} NAME_WE)
      add_executable(${bench_name} ${bench})
      target_link_libraries(${bench_name} PRIVATE ${name} ${ARG_BENCH_DEPS} benchmark::benchmark)
    endforeach()
  endif()
endfunction()

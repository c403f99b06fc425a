# One library of the application (a folder of open-driftmoor/): a component
# with its own test program, over the libraries named in DEPS.
#
# Most of the application's sources include its state header, whose includes
# take nearly all of their compile time: it is precompiled once, by the state
# library, and every other application library reuses it. Only the sources
# that include it get it, so none sees declarations it did not ask for.
# (Sources are scanned at configure time; a source that starts including the
# header later compiles as before until the next configure.)
# In a unity build the two kinds go to units of their own, in batches. The
# sources listed in UNITY_APART share file-scope names with others and are
# compiled apart; a redefinition error in a unity unit names the next one to
# list.
#
# Each library is noted with the application libraries it depends on, for the
# include-layer check (scripts/check-app-layers.py).
set(KVQ_APP_STATE_HEADER ${CMAKE_CURRENT_LIST_DIR}/../open-driftmoor/state/include/open_driftmoor/app/state.hpp)
cmake_path(NORMAL_PATH KVQ_APP_STATE_HEADER)

function(kvq_app_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;APP_DEPS;TEST_DEPS;BENCH_DEPS;UNITY_APART" ${ARGN})
  kvq_component(${name} DEPS ${ARG_APP_DEPS} ${ARG_DEPS} TEST_DEPS ${ARG_TEST_DEPS} BENCH_DEPS ${ARG_BENCH_DEPS})
  list(JOIN ARG_APP_DEPS "," app_deps)
  set_property(GLOBAL APPEND PROPERTY KVQ_APP_LIBRARIES "${name}|${CMAKE_CURRENT_SOURCE_DIR}|${app_deps}")

  set(apart ${ARG_UNITY_APART})
  list(TRANSFORM apart PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  if(apart)
    set_source_files_properties(${apart} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  get_target_property(sources ${name} SOURCES)
  set(state_count 0)
  set(plain_count 0)
  foreach(src ${sources})
    if(NOT EXISTS ${src})
      continue()
    endif()
    file(STRINGS ${src} includes_state REGEX "^#include \"open_driftmoor/app/state.hpp\"")
    if(NOT includes_state)
      set_source_files_properties(${src} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
    if(src IN_LIST apart)
      continue()
    endif()
    if(includes_state)
      math(EXPR group "${state_count} / ${KVQ_UNITY_LIB_BATCH_SIZE}")
      math(EXPR state_count "${state_count} + 1")
      set_source_files_properties(${src} PROPERTIES UNITY_GROUP state_${group})
    else()
      math(EXPR group "${plain_count} / ${KVQ_UNITY_LIB_BATCH_SIZE}")
      math(EXPR plain_count "${plain_count} + 1")
      set_source_files_properties(${src} PROPERTIES UNITY_GROUP plain_${group})
    endif()
  endforeach()
  set_target_properties(${name} PROPERTIES UNITY_BUILD_MODE GROUP)
  # The units CMake writes for the plain groups (named after the group) must
  # skip it too.
  if(plain_count GREATER 0)
    math(EXPR last_plain "(${plain_count} - 1) / ${KVQ_UNITY_LIB_BATCH_SIZE}")
    foreach(group RANGE ${last_plain})
      set_source_files_properties(
          ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.dir/Unity/unity_plain_${group}_cxx.cxx
          PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endforeach()
  endif()
  if(name STREQUAL "kvq_app_state")
    target_precompile_headers(${name} PRIVATE ${KVQ_APP_STATE_HEADER})
  else()
    target_precompile_headers(${name} REUSE_FROM kvq_app_state)
  endif()

  # The benchmarks reuse it too.
  if(KVQ_BENCHMARKS)
    file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
    foreach(bench ${benches})
      get_filename_component(bench_name ${bench} NAME_WE)
      target_precompile_headers(${bench_name} REUSE_FROM kvq_app_state)
    endforeach()
  endif()
  if(TARGET ${name}_tests)
    kvq_app_test_program(${name}_tests)
  endif()
endfunction()

# What every test program of the application shares: the test support with
# the fixture race, the tests' precompiled header with the state header, and
# the program's own path (tests that run one of their own tests in a child
# process).
function(kvq_app_test_program target)
  target_link_libraries(${target} PRIVATE open_driftmoor_net_race open_driftmoor_race_fixture
                                          open_driftmoor_test_support open_driftmoor_gi_cache_env)
  set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM open_driftmoor_test_pch)
  target_compile_definitions(${target} PRIVATE KVQ_TESTS_PATH="$<TARGET_FILE:${target}>")
endfunction()

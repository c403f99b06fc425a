# Fuzz harnesses over the one shared driver (kvq-formats/fuzz/driver).
#
#   kvq_fuzz_harness(name SOURCES a.cpp ... DEPS lib ... CORPUS dir)
#
# builds the program fuzz_<name> from the harness sources and the driver, and
# adds the CTest entry fuzz_replay.<name>, which runs every file of the corpus
# folder through it. Built with afl-c++ (scripts/fuzz.sh) the same program is
# an AFL++ target: one file per run under the classic instrumentation, or
# persistent mode with KVQ_FUZZ_PERSISTENT and an afl-*-fast compiler.
option(KVQ_FUZZ_PERSISTENT "Build the fuzz driver for AFL++ persistent mode (afl-*-fast compilers)" OFF)
set(KVQ_FUZZ_DRIVER_DIR ${CMAKE_CURRENT_LIST_DIR}/../kvq-formats/fuzz/driver)

function(kvq_fuzz_harness name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "kvq_fuzz_harness(${name}): no SOURCES")
  endif()
  if(NOT TARGET kvq_fuzz_driver)
    add_library(kvq_fuzz_driver OBJECT ${KVQ_FUZZ_DRIVER_DIR}/driver.cpp)
    target_include_directories(kvq_fuzz_driver PUBLIC ${KVQ_FUZZ_DRIVER_DIR})
    if(KVQ_FUZZ_PERSISTENT)
      # AFL++'s loop macro is a statement expression.
      target_compile_definitions(kvq_fuzz_driver PRIVATE KVQ_FUZZ_PERSISTENT)
      target_compile_options(kvq_fuzz_driver PRIVATE -Wno-pedantic)
    endif()
  endif()
  add_executable(fuzz_${name} ${ARG_SOURCES} $<TARGET_OBJECTS:kvq_fuzz_driver>)
  target_include_directories(fuzz_${name} PRIVATE ${KVQ_FUZZ_DRIVER_DIR})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
  if(ARG_CORPUS)
    get_filename_component(corpus ${ARG_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    add_test(NAME fuzz_replay.${name} COMMAND fuzz_${name} ${corpus})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz TIMEOUT 120)
    # scripts/fuzz.sh seeds AFL++ from here.
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus "${corpus}\n")
    # ...and finds the harness here, whichever component's folder holds it.
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.program "${CMAKE_CURRENT_BINARY_DIR}/fuzz_${name}\n")
  endif()
endfunction()

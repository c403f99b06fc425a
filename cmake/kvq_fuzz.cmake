# Fuzz harnesses over the one shared driver (kvq-formats/fuzz/driver).
#
#   kvq_fuzz_harness(name SOURCES a.cpp ... DEPS lib ... CORPUS dir)
#
# adds the harness to its folder's one fuzz program, <component>_fuzz (for
# kvq-formats/fuzz, kvq_formats_fuzz), and makes fuzz/fuzz_<name> in the
# build folder a link to that program (target fuzz_<name>): the driver runs
# the harness its program name names. One program a
# folder, not one a harness: a harness of the application's readers links
# most of the application, and a sanitized copy of it for each harness
# filled the build machine's disk. The CTest entry fuzz_replay.<name> runs
# every file of the corpus folder through fuzz_<name>. Built with afl-c++
# (scripts/fuzz.sh) the same link is an AFL++ target: one file per run under
# the classic instrumentation, or persistent mode with KVQ_FUZZ_PERSISTENT and
# an afl-*-fast compiler.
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
  _kvq_fuzz_program_name(program)
  # Each harness defines `kvq_fuzz_harness`; in a program of several, each
  # under its own name, which the program's table lists.
  add_library(fuzz_${name}_harness OBJECT ${ARG_SOURCES})
  target_include_directories(fuzz_${name}_harness PRIVATE ${KVQ_FUZZ_DRIVER_DIR})
  target_compile_definitions(fuzz_${name}_harness PRIVATE kvq_fuzz_harness=kvq_fuzz_harness_${name})
  target_link_libraries(fuzz_${name}_harness PRIVATE ${ARG_DEPS})

  get_directory_property(names KVQ_FUZZ_HARNESSES)
  if(NOT names)
    cmake_language(DEFER CALL _kvq_fuzz_program)
  endif()
  set_property(DIRECTORY APPEND PROPERTY KVQ_FUZZ_HARNESSES ${name})
  set_property(DIRECTORY APPEND PROPERTY KVQ_FUZZ_DEPS ${ARG_DEPS})

  # The links of all folders' harnesses sit together in the build's fuzz/.
  set(link ${CMAKE_BINARY_DIR}/fuzz/fuzz_${name})
  add_custom_command(OUTPUT ${link}
                     COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${program}> ${link}
                     DEPENDS ${program} VERBATIM)
  add_custom_target(fuzz_${name} ALL DEPENDS ${link})

  if(ARG_CORPUS)
    get_filename_component(corpus ${ARG_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    add_test(NAME fuzz_replay.${name} COMMAND ${link} ${corpus})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz TIMEOUT 120)
    # scripts/fuzz.sh seeds AFL++ from here.
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus "${corpus}\n")
    # ...and finds the harness here, whichever component's folder holds it.
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.program "${link}\n")
  endif()
endfunction()

# kvq-platform/window/fuzz -> kvq_platform_window_fuzz
function(_kvq_fuzz_program_name out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/fuzz$" "" rel "${rel}")
  string(REGEX REPLACE "[-/]" "_" rel "${rel}")
  set(${out} ${rel}_fuzz PARENT_SCOPE)
endfunction()

# Run once a folder's CMakeLists.txt is read: the program of all its harnesses.
function(_kvq_fuzz_program)
  _kvq_fuzz_program_name(program)
  get_directory_property(names KVQ_FUZZ_HARNESSES)
  get_directory_property(deps KVQ_FUZZ_DEPS)
  list(REMOVE_DUPLICATES deps)
  set(table "// Written by cmake/kvq_fuzz.cmake: the harnesses of ${program}.\n")
  string(APPEND table "#include \"kvq_fuzz.hpp\"\n\n")
  set(rows "")
  set(objects "")
  foreach(name IN LISTS names)
    string(APPEND table "extern const kvq_fuzz::Harness kvq_fuzz_harness_${name};\n")
    string(APPEND rows "    {\"${name}\", &kvq_fuzz_harness_${name}},\n")
    list(APPEND objects $<TARGET_OBJECTS:fuzz_${name}_harness>)
  endforeach()
  list(LENGTH names count)
  string(APPEND table "\nconst kvq_fuzz::NamedHarness kvq_fuzz_harnesses[] = {\n${rows}};\n")
  string(APPEND table "const std::size_t kvq_fuzz_harness_count = ${count};\n")
  set(table_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_harnesses.cpp)
  # Rewritten only when it changes, so a configure does not relink the program.
  file(CONFIGURE OUTPUT ${table_file} CONTENT "${table}" @ONLY)
  add_executable(${program} ${table_file} ${objects} $<TARGET_OBJECTS:kvq_fuzz_driver>)
  target_include_directories(${program} PRIVATE ${KVQ_FUZZ_DRIVER_DIR})
  target_link_libraries(${program} PRIVATE ${deps})
endfunction()

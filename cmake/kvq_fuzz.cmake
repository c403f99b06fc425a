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
  # The folder's harnesses are compiled together (_kvq_fuzz_program): the
  # headers are parsed once a unit rather than once a harness.
  set(sources "")
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(src ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${src})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY KVQ_FUZZ_SOURCES_${name} ${sources})
  # The units list each harness's includes: an edited harness configures again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})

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
# Its harnesses are compiled KVQ_FUZZ_UNIT_SIZE to a unit, each read inside a
# namespace of its own (kvq_fuzz_unit_<name>), so that the file-scope names of
# two harnesses (each has its `run`) never meet. A harness's includes are
# hoisted to the top of its unit: read inside the namespace, they are already
# done and include nothing.
set(KVQ_FUZZ_UNIT_SIZE 16 CACHE STRING "Fuzz harnesses compiled together in one unit")
function(_kvq_fuzz_program)
  _kvq_fuzz_program_name(program)
  get_directory_property(names KVQ_FUZZ_HARNESSES)
  get_directory_property(deps KVQ_FUZZ_DEPS)
  list(REMOVE_DUPLICATES deps)
  set(table "// Written by cmake/kvq_fuzz.cmake: the harnesses of ${program}.\n")
  string(APPEND table "#include \"kvq_fuzz.hpp\"\n\n")
  set(rows "")
  set(units "")
  set(dirs "")
  set(unit_index 0)
  set(in_unit 0)
  set(includes "#include \"kvq_fuzz.hpp\"")
  set(bodies "")
  list(LENGTH names count)
  set(seen 0)
  foreach(name IN LISTS names)
    string(APPEND table "namespace kvq_fuzz_unit_${name} {\nextern const kvq_fuzz::Harness kvq_fuzz_harness;\n}\n")
    string(APPEND rows "    {\"${name}\", &kvq_fuzz_unit_${name}::kvq_fuzz_harness},\n")
    get_directory_property(sources KVQ_FUZZ_SOURCES_${name})
    string(APPEND bodies "namespace kvq_fuzz_unit_${name} {\nextern const kvq_fuzz::Harness kvq_fuzz_harness;\n")
    foreach(src IN LISTS sources)
      file(STRINGS ${src} lines REGEX "^[ \t]*#[ \t]*include")
      foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        list(APPEND includes "${line}")
      endforeach()
      get_filename_component(dir ${src} DIRECTORY)
      list(APPEND dirs ${dir})
      string(APPEND bodies "#include \"${src}\"\n")
    endforeach()
    string(APPEND bodies "}  // namespace kvq_fuzz_unit_${name}\n\n")
    math(EXPR in_unit "${in_unit} + 1")
    math(EXPR seen "${seen} + 1")
    if(in_unit EQUAL KVQ_FUZZ_UNIT_SIZE OR seen EQUAL count)
      list(REMOVE_DUPLICATES includes)
      list(JOIN includes "\n" head)
      set(unit "// Written by cmake/kvq_fuzz.cmake: harnesses of ${program}, compiled together.\n")
      string(APPEND unit "${head}\n\n${bodies}")
      set(unit_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_unit_${unit_index}.cpp)
      file(CONFIGURE OUTPUT ${unit_file} CONTENT "${unit}" @ONLY)
      list(APPEND units ${unit_file})
      math(EXPR unit_index "${unit_index} + 1")
      set(in_unit 0)
      set(includes "#include \"kvq_fuzz.hpp\"")
      set(bodies "")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  string(APPEND table "\nconst kvq_fuzz::NamedHarness kvq_fuzz_harnesses[] = {\n${rows}};\n")
  string(APPEND table "const std::size_t kvq_fuzz_harness_count = ${count};\n")
  set(table_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_harnesses.cpp)
  # Rewritten only when it changes, so a configure does not relink the program.
  file(CONFIGURE OUTPUT ${table_file} CONTENT "${table}" @ONLY)
  add_executable(${program} ${table_file} ${units} $<TARGET_OBJECTS:kvq_fuzz_driver>)
  # The harnesses' own folders, for the headers some keep beside them.
  target_include_directories(${program} PRIVATE ${KVQ_FUZZ_DRIVER_DIR} ${dirs})
  target_link_libraries(${program} PRIVATE ${deps})
endfunction()

# The build identity, computed at configure time: the commit id (12 hex
# digits, empty when the source tree is not a git repository; the program
# then uses its fixed stand-in) and the source hash (16 hex digits: SHA-256
# over each tracked source's path and content hash, the repository's files
# when there is one, else every source file of the tree).
function(kvq_build_identity src_dir commit_var hash_var)
  set(commit "")
  set(files "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${src_dir} rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE top_rc ERROR_QUIET)
    if(top_rc EQUAL 0 AND EXISTS "${top}")
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${src_dir}" real_src)
    endif()
    # Only a repository whose top is this tree (not one the tree sits inside).
    if(top_rc EQUAL 0 AND top STREQUAL real_src)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${src_dir} rev-parse HEAD
                      OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE head_rc ERROR_QUIET)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${src_dir} ls-files
                      OUTPUT_VARIABLE listed RESULT_VARIABLE ls_rc ERROR_QUIET)
      if(head_rc EQUAL 0 AND ls_rc EQUAL 0)
        string(SUBSTRING "${head}" 0 12 commit)
        string(REPLACE "\n" ";" files "${listed}")
      endif()
    endif()
  endif()
  if(commit STREQUAL "")
    file(GLOB files RELATIVE ${src_dir} ${src_dir}/CMakeLists.txt ${src_dir}/cmake/*.cmake)
    file(GLOB parts LIST_DIRECTORIES true RELATIVE ${src_dir} ${src_dir}/kvq-* ${src_dir}/open-driftmoor)
    foreach(part IN LISTS parts)
      file(GLOB_RECURSE found RELATIVE ${src_dir} ${src_dir}/${part}/*.cpp ${src_dir}/${part}/*.hpp
           ${src_dir}/${part}/*.h ${src_dir}/${part}/CMakeLists.txt ${src_dir}/${part}/*.cmake)
      list(APPEND files ${found})
    endforeach()
  endif()
  list(SORT files)
  set(digest "")
  foreach(f IN LISTS files)
    if(NOT f STREQUAL "" AND EXISTS "${src_dir}/${f}" AND NOT IS_DIRECTORY "${src_dir}/${f}")
      file(SHA256 "${src_dir}/${f}" h)
      string(APPEND digest "${f}\n${h}\n")
    endif()
  endforeach()
  string(SHA256 all "${digest}")
  string(SUBSTRING "${all}" 0 16 hash)
  set(${commit_var} "${commit}" PARENT_SCOPE)
  set(${hash_var} "${hash}" PARENT_SCOPE)
endfunction()

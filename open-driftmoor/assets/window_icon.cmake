# The window icon (drawn by make_icon.py, committed beside it) compiled into
# the library named by kvq_icon_target as bytes. Written at configure time:
# a build step in that library would wait for every library it links (all of
# the application's) before any of its sources could compile.
set(kvq_icon_png ${CMAKE_CURRENT_LIST_DIR}/window_icon.png)
set(kvq_icon_cpp ${CMAKE_CURRENT_BINARY_DIR}/window_icon_png.cpp)
set(IN ${kvq_icon_png})
set(OUT ${kvq_icon_cpp})
set(SYMBOL kWindowIconPng)
include(${CMAKE_CURRENT_LIST_DIR}/embed_bytes.cmake)
unset(IN)
unset(OUT)
unset(SYMBOL)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${kvq_icon_png} ${CMAKE_CURRENT_LIST_DIR}/embed_bytes.cmake)
target_sources(${kvq_icon_target} PRIVATE ${kvq_icon_cpp})
# Bytes only: none of the library's precompiled header.
set_source_files_properties(${kvq_icon_cpp} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
target_link_libraries(${kvq_icon_target} PUBLIC kvq_platform_image)

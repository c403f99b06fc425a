# The window icon (drawn by make_icon.py, committed beside it) compiled into
# the library named by kvq_icon_target as bytes.
set(kvq_icon_png ${CMAKE_CURRENT_LIST_DIR}/window_icon.png)
set(kvq_icon_cpp ${CMAKE_CURRENT_BINARY_DIR}/window_icon_png.cpp)
add_custom_command(
  OUTPUT ${kvq_icon_cpp}
  COMMAND ${CMAKE_COMMAND} -DIN=${kvq_icon_png} -DOUT=${kvq_icon_cpp} -DSYMBOL=kWindowIconPng
          -P ${CMAKE_CURRENT_LIST_DIR}/embed_bytes.cmake
  DEPENDS ${kvq_icon_png} ${CMAKE_CURRENT_LIST_DIR}/embed_bytes.cmake
  COMMENT "Embedding the window icon"
  VERBATIM)
target_sources(${kvq_icon_target} PRIVATE ${kvq_icon_cpp})
target_link_libraries(${kvq_icon_target} PUBLIC kvq_platform_image)

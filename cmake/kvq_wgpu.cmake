# The GPU layer: wgpu-native, staged outside the source tree by
# scripts/setup-gpu.sh. Only kvq-platform's GPU target links wgpu::native.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(kvq_wgpu_default "$ENV{XDG_CACHE_HOME}/open-driftmoor/wgpu-native-29.0.1.1")
else()
  set(kvq_wgpu_default "$ENV{HOME}/.cache/open-driftmoor/wgpu-native-29.0.1.1")
endif()
set(KVQ_WGPU_DIR "${kvq_wgpu_default}" CACHE PATH "Staged wgpu-native (scripts/setup-gpu.sh)")

foreach(f lib/libwgpu_native.so include/webgpu/webgpu.h include/webgpu/wgpu.h)
  if(NOT EXISTS "${KVQ_WGPU_DIR}/${f}")
    message(FATAL_ERROR "The GPU layer is not staged: ${KVQ_WGPU_DIR}/${f} is missing. "
                        "Run scripts/setup-gpu.sh (or pass -DKVQ_WGPU_DIR=<staged folder>).")
  endif()
endforeach()

add_library(wgpu::native SHARED IMPORTED)
# The library has no SONAME: executables record the bare file name and find it
# through their rpath.
set_target_properties(wgpu::native PROPERTIES
  IMPORTED_LOCATION "${KVQ_WGPU_DIR}/lib/libwgpu_native.so"
  IMPORTED_NO_SONAME TRUE
  INTERFACE_INCLUDE_DIRECTORIES "${KVQ_WGPU_DIR}/include"
  INTERFACE_LINK_OPTIONS "LINKER:-rpath,${KVQ_WGPU_DIR}/lib")

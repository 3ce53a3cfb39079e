# SPDX-License-Identifier: Apache-2.0
# velmora_version: the generated header velmora_version_info.h with the project version and
# the commit built from, refreshed at every build (see WriteVersion.cmake).
set(VELMORA_VERSION_HEADER "${PROJECT_BINARY_DIR}/generated/velmora_version_info.h")
add_custom_target(velmora_version_header
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${VELMORA_VERSION_HEADER}
          -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/WriteVersion.cmake
  BYPRODUCTS ${VELMORA_VERSION_HEADER}
  COMMENT "Version header"
  VERBATIM)
add_library(velmora_version INTERFACE)
target_include_directories(velmora_version INTERFACE "${PROJECT_BINARY_DIR}/generated")
add_dependencies(velmora_version velmora_version_header)

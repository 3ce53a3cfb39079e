# SPDX-License-Identifier: Apache-2.0
# The Windows installer: wixl (msitools) builds packages/velmora-VERSION-x64.msi from
# packaging/windows/velmora.wxs over stripped copies of the three programs, the licence,
# the notice and THIRD-PARTY-NOTICES.txt. Skipped with a message when wixl or Python is
# not installed.
find_program(VELMORA_WIXL wixl)
find_program(VELMORA_MSIBUILD msibuild)
find_program(VELMORA_PYTHON python3)
if(NOT VELMORA_WIXL OR NOT VELMORA_MSIBUILD OR NOT VELMORA_PYTHON)
  message(STATUS "wixl, msibuild or python3 not found: no MSI (scripts/install-deps.sh installs them)")
  return()
endif()

# What the programs take from other projects, for THIRD-PARTY-NOTICES.txt: the libraries
# they link, the compiler's runtime they link statically, and the sources and headers of
# the libraries compiled into them. The packaging test checks this against the build's
# own link lines and header dependencies.
set(VELMORA_THIRD_PARTY_FILES
    "${VELMORA_GCRYPT_LIB}" "${VELMORA_GPG_ERROR_LIB}"
    "${VELMORA_PUGIXML_DIR}/src/pugixml.cpp"
    "${VELMORA_CLI11_INCLUDE}/CLI" "${VELMORA_JSON_INCLUDE}/nlohmann")
if(TARGET OpenSSL::Crypto)
  get_target_property(libcrypto OpenSSL::Crypto IMPORTED_LOCATION)
  list(APPEND VELMORA_THIRD_PARTY_FILES "${libcrypto}")
endif()
set(runtimes ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
list(REMOVE_DUPLICATES runtimes)
foreach(runtime IN LISTS runtimes)
  find_file(runtime_file "lib${runtime}.a" PATHS ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES}
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH NO_CACHE)
  if(NOT runtime_file)
    message(FATAL_ERROR "the runtime library lib${runtime}.a is not in ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES}")
  endif()
  list(APPEND VELMORA_THIRD_PARTY_FILES "${runtime_file}")
  unset(runtime_file)
endforeach()

set(VELMORA_MSI "${PROJECT_BINARY_DIR}/packages/velmora-${PROJECT_VERSION}-x64.msi")
set(VELMORA_MSI_STAGE "${PROJECT_BINARY_DIR}/packaging/msi-stage")
set(VELMORA_MSI_PROGRAMS velmora VLService VLTaskManager)
set(stage_commands)
set(staged)
foreach(program IN LISTS VELMORA_MSI_PROGRAMS)
  list(APPEND stage_commands COMMAND "${CMAKE_STRIP}" -o "${VELMORA_MSI_STAGE}/${program}.exe" "$<TARGET_FILE:${program}>")
  list(APPEND staged "${VELMORA_MSI_STAGE}/${program}.exe")
endforeach()
set(VELMORA_NOTICES_SCRIPT "${PROJECT_SOURCE_DIR}/cmake/third_party_notices.py")
set(VELMORA_THIRD_PARTY_NOTICES "${VELMORA_MSI_STAGE}/THIRD-PARTY-NOTICES.txt")
add_custom_command(
  OUTPUT "${VELMORA_THIRD_PARTY_NOTICES}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${VELMORA_MSI_STAGE}"
  COMMAND "${VELMORA_PYTHON}" "${VELMORA_NOTICES_SCRIPT}" "${VELMORA_THIRD_PARTY_NOTICES}" ${VELMORA_THIRD_PARTY_FILES}
  DEPENDS "${VELMORA_NOTICES_SCRIPT}" ${VELMORA_MSI_PROGRAMS}
  COMMENT "Third-party notices of the Windows programs"
  VERBATIM)
foreach(document LICENSE NOTICE)
  list(APPEND stage_commands COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/${document}" "${VELMORA_MSI_STAGE}/${document}.txt")
  list(APPEND staged "${VELMORA_MSI_STAGE}/${document}.txt")
endforeach()
file(GLOB VELMORA_MSI_SEARCH_TABLES "${VELMORA_PACKAGING_DIR}/windows/searches/*.idt")
add_custom_command(
  OUTPUT "${VELMORA_MSI}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${VELMORA_MSI_STAGE}" "${PROJECT_BINARY_DIR}/packages"
  ${stage_commands}
  COMMAND "${CMAKE_COMMAND}" -DWIXL=${VELMORA_WIXL} -DMSIBUILD=${VELMORA_MSIBUILD}
          -DSOURCE=${VELMORA_PACKAGING_DIR}/windows/velmora.wxs -DVERSION=${PROJECT_VERSION}
          -DSTAGE=${VELMORA_MSI_STAGE} -DOUTPUT=${VELMORA_MSI}
          -P "${PROJECT_SOURCE_DIR}/cmake/BuildMsi.cmake"
  DEPENDS ${VELMORA_MSI_PROGRAMS} "${VELMORA_THIRD_PARTY_NOTICES}" "${PROJECT_SOURCE_DIR}/LICENSE"
          "${PROJECT_SOURCE_DIR}/NOTICE" "${VELMORA_PACKAGING_DIR}/windows/velmora.wxs"
          ${VELMORA_MSI_SEARCH_TABLES} "${PROJECT_SOURCE_DIR}/cmake/BuildMsi.cmake"
  BYPRODUCTS ${staged}
  COMMENT "Windows installer ${VELMORA_MSI}"
  VERBATIM)
add_custom_target(velmora_msi ALL DEPENDS "${VELMORA_MSI}")

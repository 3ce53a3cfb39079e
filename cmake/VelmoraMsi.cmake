# The Windows installer: wixl (msitools) builds packages/velmora-VERSION-x64.msi from
# packaging/windows/velmora.wxs over stripped copies of the three programs. Skipped with
# a message when wixl is not installed.
find_program(VELMORA_WIXL wixl)
find_program(VELMORA_MSIBUILD msibuild)
if(NOT VELMORA_WIXL OR NOT VELMORA_MSIBUILD)
  message(STATUS "wixl or msibuild not found: no MSI (scripts/install-deps.sh installs msitools and wixl)")
  return()
endif()

set(VELMORA_MSI "${PROJECT_BINARY_DIR}/packages/velmora-${PROJECT_VERSION}-x64.msi")
set(VELMORA_MSI_STAGE "${PROJECT_BINARY_DIR}/packaging/msi-stage")
set(VELMORA_MSI_PROGRAMS velmora VLService VLTaskManager)
set(stage_commands)
set(staged)
foreach(program IN LISTS VELMORA_MSI_PROGRAMS)
  list(APPEND stage_commands COMMAND "${CMAKE_STRIP}" -o "${VELMORA_MSI_STAGE}/${program}.exe" "$<TARGET_FILE:${program}>")
  list(APPEND staged "${VELMORA_MSI_STAGE}/${program}.exe")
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
  DEPENDS ${VELMORA_MSI_PROGRAMS} "${VELMORA_PACKAGING_DIR}/windows/velmora.wxs"
          ${VELMORA_MSI_SEARCH_TABLES} "${PROJECT_SOURCE_DIR}/cmake/BuildMsi.cmake"
  BYPRODUCTS ${staged}
  COMMENT "Windows installer ${VELMORA_MSI}"
  VERBATIM)
add_custom_target(velmora_msi ALL DEPENDS "${VELMORA_MSI}")

# SPDX-License-Identifier: Apache-2.0
# What ships: install rules for the programs, the systemd unit, the manual pages, the
# bash completion and the documents, and the packages made from them: on POSIX the
# Debian packages velmora (the server: no Qt) and velmora-taskmanager through CPack DEB,
# on Windows the MSI through wixl (VelmoraMsi.cmake).

set(VELMORA_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")

if(WIN32)
  include(VelmoraMsi)
  return()
endif()

set(VELMORA_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc")

install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
install(TARGETS VLService RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT server)

set(VELMORA_SERVICE_UNIT "${PROJECT_BINARY_DIR}/packaging/velmora.service")
configure_file("${VELMORA_PACKAGING_DIR}/velmora.service.in" "${VELMORA_SERVICE_UNIT}" @ONLY)
# Debian 12 keeps the units of packages in /lib/systemd/system, outside the prefix.
install(FILES "${VELMORA_SERVICE_UNIT}" DESTINATION /lib/systemd/system COMPONENT server)
install(FILES "${VELMORA_PACKAGING_DIR}/bash-completion/velmora"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT server)

# Debian documents: the machine-readable copyright file (Velmora's licence and a stanza for
# each library compiled into the programs) and the changelog, compressed the way dpkg expects.
set(VELMORA_DEBIAN_COPYRIGHT "${VELMORA_PACKAGING_DIR}/debian/copyright")
find_program(VELMORA_GZIP gzip REQUIRED)
set(VELMORA_DEBIAN_CHANGELOG "${PROJECT_BINARY_DIR}/packaging/changelog.gz")
add_custom_command(
  OUTPUT "${VELMORA_DEBIAN_CHANGELOG}"
  COMMAND "${VELMORA_GZIP}" -9 -n -c "${VELMORA_PACKAGING_DIR}/debian/changelog" > "${VELMORA_DEBIAN_CHANGELOG}"
  DEPENDS "${VELMORA_PACKAGING_DIR}/debian/changelog"
  COMMENT "Compressing the Debian changelog")
add_custom_target(velmora_debian_changelog ALL DEPENDS "${VELMORA_DEBIAN_CHANGELOG}")
file(STRINGS "${VELMORA_PACKAGING_DIR}/debian/changelog" VELMORA_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT VELMORA_CHANGELOG_TOP MATCHES "^velmora \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog: the first entry is not version ${PROJECT_VERSION}")
endif()

# Manual pages: Markdown in docs/man rendered to roff by pandoc.
find_program(VELMORA_PANDOC pandoc)
set(VELMORA_MANUAL_PAGES velmora.1 VLService.8)
if(TARGET VLTaskManager)
  list(APPEND VELMORA_MANUAL_PAGES VLTaskManager.1)
endif()
set(VELMORA_MAN_OUTPUTS)
if(VELMORA_PANDOC)
  foreach(page IN LISTS VELMORA_MANUAL_PAGES)
    set(source "${PROJECT_SOURCE_DIR}/docs/man/${page}.md")
    set(roff "${PROJECT_BINARY_DIR}/man/${page}")
    add_custom_command(
      OUTPUT "${roff}" "${roff}.gz"
      COMMAND "${VELMORA_PANDOC}" --standalone --from markdown --to man
              --variable "footer=Velmora ${PROJECT_VERSION}" --output "${roff}" "${source}"
      COMMAND "${VELMORA_GZIP}" -9 -n -f -k "${roff}"
      DEPENDS "${source}"
      COMMENT "Manual page ${page}"
      VERBATIM)
    list(APPEND VELMORA_MAN_OUTPUTS "${roff}")
    string(REGEX REPLACE ".*\\." "" section "${page}")
    set(component server)
    if(page STREQUAL "VLTaskManager.1")
      set(component taskmanager)
    endif()
    install(FILES "${roff}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
  endforeach()
  add_custom_target(velmora_manual_pages ALL DEPENDS ${VELMORA_MAN_OUTPUTS})
else()
  message(STATUS "pandoc not found: no manual pages (scripts/install-deps.sh installs it)")
endif()

set(VELMORA_PACKAGE_COMPONENTS server)
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME velmora)
if(TARGET VLTaskManager)
  list(APPEND VELMORA_PACKAGE_COMPONENTS taskmanager)
  set(CPACK_DEBIAN_TASKMANAGER_PACKAGE_NAME velmora-taskmanager)
  install(TARGETS VLTaskManager RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT taskmanager)
endif()
foreach(component IN LISTS VELMORA_PACKAGE_COMPONENTS)
  string(TOUPPER "${component}" upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  install(FILES "${VELMORA_DEBIAN_COPYRIGHT}" "${VELMORA_DEBIAN_CHANGELOG}"
          DESTINATION "${VELMORA_DOC_DIR}/${package}" COMPONENT ${component})
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION "${VELMORA_DOC_DIR}/velmora" COMPONENT server)

# The Debian packages: cpack -G DEB in the build folder writes packages/velmora_V_ARCH.deb
# and packages/velmora-taskmanager_V_ARCH.deb, their Depends computed by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${VELMORA_PACKAGE_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velmora developers <developers@velmora.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_SERVER_DESCRIPTION "integrity monitor for files and registry keys
Velmora re-checks the files and (emulated) registry keys listed in sealed
object lists on a schedule and reports every change in its log and event log.
This package holds the service VLService with its systemd unit and the
velmora command line, which hashes, seals, verifies, makes and checks object
lists and edits the sealed task list.")
set(CPACK_DEBIAN_TASKMANAGER_DESCRIPTION "desktop editor of the Velmora task list
VLTaskManager is a Qt window that edits the sealed task list of the Velmora
service and shows whether the service runs.")
set(CPACK_DEBIAN_TASKMANAGER_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_TASKMANAGER_PACKAGE_DEPENDS "velmora (= ${PROJECT_VERSION})")
set(VELMORA_MAINTAINER_SCRIPTS)
foreach(script postinst prerm postrm)
  configure_file("${VELMORA_PACKAGING_DIR}/debian/${script}" "${PROJECT_BINARY_DIR}/packaging/debian/${script}" @ONLY)
  list(APPEND VELMORA_MAINTAINER_SCRIPTS "${PROJECT_BINARY_DIR}/packaging/debian/${script}")
endforeach()
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA ${VELMORA_MAINTAINER_SCRIPTS})
include(CPack)

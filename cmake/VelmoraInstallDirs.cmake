# SPDX-License-Identifier: Apache-2.0
# Where the packages install: the GNU install directories. Included before the programs
# are configured, because an installed program finds its seal key by them (src/shared),
# as the unit and the maintainer scripts do. These name the installed programs, and the
# system's own paths (/etc/velmora, /var/lib/velmora) are fixed, so the package's prefix
# is the default.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND NOT WIN32)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix" FORCE)
endif()
include(GNUInstallDirs)

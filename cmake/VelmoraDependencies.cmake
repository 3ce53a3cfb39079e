# SPDX-License-Identifier: Apache-2.0
# Third-party libraries, one imported or built target each:
#   velmora::gcrypt   libgcrypt (+ libgpg-error, + ws2_32 on Windows)
#   velmora::pugixml  pugixml
#   velmora::cli11    CLI11 (header-only)
#   OpenSSL::Crypto   OpenSSL's libcrypto, when found
#   velmora::json     nlohmann-json (header-only)
#   GTest::gtest / GTest::gtest_main, benchmark::benchmark (tests and benchmarks)

if(CMAKE_CROSSCOMPILING AND WIN32)
  find_library(VELMORA_GCRYPT_LIB NAMES libgcrypt.a gcrypt REQUIRED)
  find_library(VELMORA_GPG_ERROR_LIB NAMES libgpg-error.a gpg-error REQUIRED)
  find_path(VELMORA_GCRYPT_INCLUDE gcrypt.h REQUIRED)
  add_library(velmora_gcrypt INTERFACE)
  target_include_directories(velmora_gcrypt SYSTEM INTERFACE ${VELMORA_GCRYPT_INCLUDE})
  target_link_libraries(velmora_gcrypt INTERFACE ${VELMORA_GCRYPT_LIB} ${VELMORA_GPG_ERROR_LIB} ws2_32)
  add_library(velmora::gcrypt ALIAS velmora_gcrypt)

  # pugixml is compiled from Debian's source package (scripts/install-deps.sh unpacks it).
  set(VELMORA_PUGIXML_DIR "/usr/local/src/velmora-pugixml" CACHE PATH "Unpacked pugixml source package")
  if(NOT EXISTS "${VELMORA_PUGIXML_DIR}/src/pugixml.cpp")
    message(FATAL_ERROR "pugixml sources not found in ${VELMORA_PUGIXML_DIR}; run scripts/install-deps.sh")
  endif()
  add_library(velmora_pugixml STATIC "${VELMORA_PUGIXML_DIR}/src/pugixml.cpp")
  target_include_directories(velmora_pugixml SYSTEM PUBLIC "${VELMORA_PUGIXML_DIR}/src")
  target_compile_options(velmora_pugixml PRIVATE -w)
  add_library(velmora::pugixml ALIAS velmora_pugixml)

  # libcrypto cross-built from Debian's source package (scripts/install-deps.sh); without
  # it the SHA family runs on libgcrypt.
  set(VELMORA_OPENSSL_MINGW_DIR "/usr/local/lib/velmora-openssl-mingw" CACHE PATH "Cross-built OpenSSL libcrypto")
  if(EXISTS "${VELMORA_OPENSSL_MINGW_DIR}/lib/libcrypto.a")
    add_library(OpenSSL::Crypto STATIC IMPORTED)
    set_target_properties(OpenSSL::Crypto PROPERTIES
      IMPORTED_LOCATION "${VELMORA_OPENSSL_MINGW_DIR}/lib/libcrypto.a"
      INTERFACE_INCLUDE_DIRECTORIES "${VELMORA_OPENSSL_MINGW_DIR}/include"
      INTERFACE_LINK_LIBRARIES "ws2_32;gdi32;crypt32")
  else()
    message(WARNING "no libcrypto in ${VELMORA_OPENSSL_MINGW_DIR} (scripts/install-deps.sh builds it): SHA-1/256/384/512 run on libgcrypt")
  endif()

  if(VELMORA_BUILD_TESTS)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/_googletest" EXCLUDE_FROM_ALL SYSTEM)
    # Recent GoogleTest sources define the GTest:: names themselves.
    if(NOT TARGET GTest::gtest)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
  endif()
else()
  find_library(VELMORA_GCRYPT_LIB NAMES gcrypt REQUIRED)
  find_path(VELMORA_GCRYPT_INCLUDE gcrypt.h REQUIRED)
  add_library(velmora_gcrypt INTERFACE)
  target_include_directories(velmora_gcrypt SYSTEM INTERFACE ${VELMORA_GCRYPT_INCLUDE})
  target_link_libraries(velmora_gcrypt INTERFACE ${VELMORA_GCRYPT_LIB})
  add_library(velmora::gcrypt ALIAS velmora_gcrypt)

  find_package(pugixml REQUIRED)
  add_library(velmora::pugixml ALIAS pugixml::pugixml)

  # Optional: OpenSSL's libcrypto serves the SHA family where it is found.
  find_package(OpenSSL 3 COMPONENTS Crypto)

  if(VELMORA_BUILD_TESTS)
    find_package(GTest REQUIRED)
  endif()
  if(VELMORA_BUILD_BENCH)
    find_package(benchmark REQUIRED)
  endif()
endif()

# CLI11 is header-only; both builds use Debian's headers. The cross build must not see
# all of /usr/include (the host's C library headers would shadow mingw's), so it gets a
# directory of its own in the build tree that holds only CLI/.
find_path(VELMORA_CLI11_INCLUDE CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(VELMORA_CLI11_ONLY "${CMAKE_BINARY_DIR}/_cli11/include")
file(MAKE_DIRECTORY "${VELMORA_CLI11_ONLY}")
file(CREATE_LINK "${VELMORA_CLI11_INCLUDE}/CLI" "${VELMORA_CLI11_ONLY}/CLI" SYMBOLIC)
add_library(velmora_cli11 INTERFACE)
target_include_directories(velmora_cli11 SYSTEM INTERFACE "${VELMORA_CLI11_ONLY}")
add_library(velmora::cli11 ALIAS velmora_cli11)

# nlohmann-json the same way: a directory that holds only nlohmann/.
find_path(VELMORA_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(VELMORA_JSON_ONLY "${CMAKE_BINARY_DIR}/_json/include")
file(MAKE_DIRECTORY "${VELMORA_JSON_ONLY}")
file(CREATE_LINK "${VELMORA_JSON_INCLUDE}/nlohmann" "${VELMORA_JSON_ONLY}/nlohmann" SYMBOLIC)
add_library(velmora_json INTERFACE)
target_include_directories(velmora_json SYSTEM INTERFACE "${VELMORA_JSON_ONLY}")
add_library(velmora::json ALIAS velmora_json)

find_package(Threads REQUIRED)

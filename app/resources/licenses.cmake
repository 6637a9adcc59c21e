# The licence notices of the components the program is built with, shown by
# the licences window: ":/licenses/<component>/" holds the component's
# notices (taken from its Debian copyright file) and an "info" file with the
# version on the first line and the website on the second.
#
# The versions are those this configuration found, so the window never
# names a version the program is not linked against.
# Appends to `entries` of the including file.

find_package(PkgConfig REQUIRED)
pkg_check_modules(LICENSE_ZLIB QUIET zlib)
pkg_check_modules(LICENSE_PNG QUIET libpng)
pkg_check_modules(LICENSE_X11 QUIET x11)
pkg_check_modules(LICENSE_XI QUIET xi)
pkg_check_modules(LICENSE_XKBCOMMON QUIET xkbcommon)
pkg_check_modules(LICENSE_XCB QUIET xcb)

# The embedded font's own version (16.16 fixed point in the font).
set(opensans_version "")
find_program(FC_QUERY fc-query)
if(FC_QUERY)
  execute_process(COMMAND "${FC_QUERY}" --format=%{fontversion}
                          "${MIRABO_FONT_DIR}/OpenSans-Regular.ttf"
                  OUTPUT_VARIABLE fixed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(fixed MATCHES "^[0-9]+$")
    math(EXPR major "${fixed} / 65536")
    math(EXPR minor "((${fixed} % 65536) * 100 + 32768) / 65536")
    if(minor LESS 10)
      set(minor "0${minor}")
    endif()
    set(opensans_version "${major}.${minor}")
  endif()
endif()

set(gomp_version "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(gomp_version "${CMAKE_CXX_COMPILER_VERSION}")
endif()

# component | version | website
set(license_components
  "qt|${Qt6_VERSION}|https://www.qt.io"
  "imagemagick|${MAGICK_VERSION}|https://imagemagick.org"
  "sqlite|${SQLITE3_VERSION}|https://www.sqlite.org"
  "lz4|${LZ4_VERSION}|https://lz4.org"
  "libjpeg-turbo|${TURBOJPEG_VERSION}|https://libjpeg-turbo.org"
  "libwebp|${WEBP_VERSION}|https://developers.google.com/speed/webp"
  "libdeflate|${DEFLATE_VERSION}|https://github.com/ebiggers/libdeflate"
  "openssl|${CRYPTO_VERSION}|https://www.openssl.org"
  "zlib|${LICENSE_ZLIB_VERSION}|https://zlib.net"
  "libpng|${LICENSE_PNG_VERSION}|http://www.libpng.org/pub/png/libpng.html"
  "libgomp|${gomp_version}|https://gcc.gnu.org/onlinedocs/libgomp/"
  "opensans|${opensans_version}|https://github.com/googlefonts/opensans"
  "libx11|${LICENSE_X11_VERSION}|https://www.x.org"
  "libxi|${LICENSE_XI_VERSION}|https://www.x.org"
  "libxkbcommon|${LICENSE_XKBCOMMON_VERSION}|https://xkbcommon.org"
  "libxcb|${LICENSE_XCB_VERSION}|https://xcb.freedesktop.org"
  "icons|${PROJECT_VERSION}|")

foreach(component IN LISTS license_components)
  string(REPLACE "|" ";" fields "${component}")
  list(GET fields 0 name)
  list(GET fields 1 version)
  list(GET fields 2 website)
  if(version STREQUAL "")
    message(WARNING "No version found for the licence entry '${name}'")
  endif()
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/licenses/${name}/info.in" "${version}\n${website}\n")
  configure_file("${CMAKE_CURRENT_BINARY_DIR}/licenses/${name}/info.in"
                 "${CMAKE_CURRENT_BINARY_DIR}/licenses/${name}/info" COPYONLY)
  string(APPEND entries "    <file>licenses/${name}/info</file>\n")
  file(GLOB notices CONFIGURE_DEPENDS RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
       "${CMAKE_CURRENT_SOURCE_DIR}/licenses/${name}/*")
  if(NOT notices)
    message(FATAL_ERROR "The licence notices of '${name}' are missing in licenses/${name}")
  endif()
  foreach(notice IN LISTS notices)
    configure_file("${CMAKE_CURRENT_SOURCE_DIR}/${notice}" "${CMAKE_CURRENT_BINARY_DIR}/${notice}" COPYONLY)
    string(APPEND entries "    <file>${notice}</file>\n")
  endforeach()
endforeach()

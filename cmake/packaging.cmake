# Install rules and packaging.
# Included at the end of the root CMakeLists.txt, once every target exists.
include(GNUInstallDirs)

# The manual pages carry the project's version, like the banner does.
set(DEZARPLE_MAN_PAGES dezarple)
if(TARGET zarple)
  list(APPEND DEZARPLE_MAN_PAGES zarple)
endif()
set(DEZARPLE_BUILT_MAN_PAGES)
foreach(page IN LISTS DEZARPLE_MAN_PAGES)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
  list(APPEND DEZARPLE_BUILT_MAN_PAGES ${PROJECT_BINARY_DIR}/man/${page}.1)
endforeach()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/packaging-windows.cmake)
  return()
endif()

install(TARGETS dezarple RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET zarple)
  install(TARGETS zarple RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${DEZARPLE_BUILT_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian package: cpack -G DEB in the build directory.
set(DEZARPLE_PACKAGE_MAINTAINER "DEZARPLE maintainers <maintainers@dezarple.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dezarple)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "DEZARPLE project")
set(CPACK_PACKAGE_CONTACT ${DEZARPLE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "restore files from the mapped-text format, and make them")
# Debian wants the long description in lines of under 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A mapped-text file carries any file as short lines of text: a stamp line"
  "with the file's date, time and name, a 256-entry byte map, and data lines"
  "of code characters, every map and data line with a check field."
  "dezarple checks every line, restores the file under its stored name in the"
  "current directory and gives it the stored date and time; zarple makes such"
  "files.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The programs need only the C run-time library (the C++ one is linked in
# unless DEZARPLE_STATIC_RUNTIME is off) and zlib; dpkg-shlibdeps states the
# versions when it is there.
find_program(DEZARPLE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DEZARPLE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  if(DEZARPLE_STATIC_RUNTIME)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, zlib1g")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, zlib1g")
  endif()
endif()

# What a Debian package has besides the install: the manual pages and the
# changelog compressed, the copyright file, the binaries stripped of notes
# (cmake/debian/stage.cmake, run by CPack for the DEB generator only).
# The copyright file takes the holder and the licence's text from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n+(Permission is hereby granted.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE does not hold the copyright line and the MIT permission text")
endif()
set(DEZARPLE_COPYRIGHT ${CMAKE_MATCH_1})
# In a DEP-5 field every line is indented and a blank line is written as ".".
string(REPLACE "\n\n" "\n.\n" DEZARPLE_LICENCE_TEXT "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " DEZARPLE_LICENCE_TEXT " ${DEZARPLE_LICENCE_TEXT}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)

find_program(DEZARPLE_GZIP gzip)
set(CPACK_DEZARPLE_GZIP ${DEZARPLE_GZIP})
set(CPACK_DEZARPLE_STRIP ${CMAKE_STRIP})
set(CPACK_DEZARPLE_DEBIAN_COPYRIGHT ${PROJECT_BINARY_DIR}/debian/copyright)
set(CPACK_DEZARPLE_DEBIAN_CHANGELOG ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
set(CPACK_DEZARPLE_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides)
list(APPEND CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/stage.cmake)

include(CPack)

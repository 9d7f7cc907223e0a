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

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The programs need only the C and C++ run-time libraries; dpkg-shlibdeps
# states their versions when it is there.
find_program(DEZARPLE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DEZARPLE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

include(CPack)

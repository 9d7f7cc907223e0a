# The Windows zip (cpack -G ZIP in the build directory of the windows
# preset): both programs, the manual pages as plain text, a README for
# Windows users and the licence, in one folder. Included from
# packaging.cmake on Windows.

# The manual as text with Windows line ends, so that Notepad shows it.
find_program(DEZARPLE_GROFF groff REQUIRED)
set(DEZARPLE_MANUAL_TEXTS)
foreach(page IN LISTS DEZARPLE_MAN_PAGES)
  set(text ${PROJECT_BINARY_DIR}/man/${page}.txt)
  add_custom_command(OUTPUT ${text}
    COMMAND sh -c "\"$0\" -man -Tascii -P-cbou \"$1\" | sed 's/$/\\r/' > \"$2\""
            ${DEZARPLE_GROFF} ${PROJECT_BINARY_DIR}/man/${page}.1 ${text}
    DEPENDS ${PROJECT_BINARY_DIR}/man/${page}.1
    COMMENT "Manual page ${page} as text"
    VERBATIM)
  list(APPEND DEZARPLE_MANUAL_TEXTS ${text})
endforeach()
# The README for Windows users and the licence, with Windows line ends too.
set(DEZARPLE_WINDOWS_TEXTS)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/windows)
foreach(pair IN ITEMS "cmake/windows/README.txt:README.txt" "LICENSE:LICENSE.txt")
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 source)
  list(GET pair 1 name)
  set(text ${PROJECT_BINARY_DIR}/windows/${name})
  add_custom_command(OUTPUT ${text}
    COMMAND sh -c "sed 's/$/\\r/' \"$0\" > \"$1\""
            ${PROJECT_SOURCE_DIR}/${source} ${text}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    COMMENT "${name} with Windows line ends"
    VERBATIM)
  list(APPEND DEZARPLE_WINDOWS_TEXTS ${text})
endforeach()
add_custom_target(manual_text ALL DEPENDS ${DEZARPLE_MANUAL_TEXTS} ${DEZARPLE_WINDOWS_TEXTS})

install(TARGETS dezarple RUNTIME DESTINATION .)
if(TARGET zarple)
  install(TARGETS zarple RUNTIME DESTINATION .)
endif()
install(FILES ${DEZARPLE_MANUAL_TEXTS} DESTINATION .)
install(FILES ${DEZARPLE_WINDOWS_TEXTS} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME dezarple)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "DEZARPLE project")
set(CPACK_PACKAGE_FILE_NAME dezarple-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# Run by CPack between the install into its staging tree and the packing:
# gives the Debian package the layout Debian's own packages have. Other
# generators pack the install as it is.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Debian staging: '${ARGN}' failed (${status})")
  endif()
endfunction()

# The binaries as dh_strip leaves them: CPack has stripped the symbols, the
# compiler's notes go too.
file(GLOB programs "${root}/bin/*")
foreach(program IN LISTS programs)
  run("${CPACK_DEZARPLE_STRIP}" --remove-section=.comment --remove-section=.note "${program}")
endforeach()

# -n keeps the name and time out of the header, so the same page always
# gives the same bytes.
file(GLOB pages "${root}/share/man/man*/*")
foreach(page IN LISTS pages)
  if(NOT page MATCHES "\\.gz$")
    run("${CPACK_DEZARPLE_GZIP}" -9n -f "${page}")
  endif()
endforeach()

file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CPACK_DEZARPLE_DEBIAN_COPYRIGHT}" "${doc}/copyright")
file(COPY_FILE "${CPACK_DEZARPLE_DEBIAN_CHANGELOG}" "${doc}/changelog")
run("${CPACK_DEZARPLE_GZIP}" -9n -f "${doc}/changelog")
if(EXISTS "${CPACK_DEZARPLE_LINTIAN_OVERRIDES}")
  set(overrides "${root}/share/lintian/overrides")
  file(MAKE_DIRECTORY "${overrides}")
  file(COPY_FILE "${CPACK_DEZARPLE_LINTIAN_OVERRIDES}" "${overrides}/${CPACK_PACKAGE_NAME}")
endif()

# Modes as Debian wants them whatever the umask of the build: programs and
# directories 0755, every other file 0644.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry IN LISTS entries)
  get_filename_component(parent "${entry}" DIRECTORY)
  if(IS_DIRECTORY "${entry}" OR parent STREQUAL "${root}/bin")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()

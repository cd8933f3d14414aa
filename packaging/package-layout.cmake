# Runs in CPack's staging tree before each package is made: compresses the
# man pages, then adds what the format's distribution asks for: Debian's
# copyright and changelog under share/doc, or the licence under
# share/licenses for the RPM. Modes are set outright, never left to the
# umask, so that two builds give the same bytes.
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(directory_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/*.1")
foreach(page ${pages})
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()

file(READ "${CPACK_PLAYSTATE_SOURCE_DIR}/LICENSE" license_text)
file(GLOB roots LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share")
foreach(share ${roots})
  if(CPACK_GENERATOR STREQUAL "DEB")
    set(doc "${share}/doc/playstate-follow")
    file(MAKE_DIRECTORY "${doc}")
    # The licence's text after its title and copyright line, in the
    # machine-readable format: each line indented, blank lines as " .".
    string(FIND "${license_text}" "Permission" body_start)
    string(SUBSTRING "${license_text}" ${body_start} -1 body)
    string(STRIP "${body}" body)
    string(REPLACE "\n\n" "\n.\n" body "${body}")
    string(REPLACE "\n" "\n " body "${body}")
    file(WRITE "${doc}/copyright"
         "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
         "Upstream-Name: playstate-follow\n\n"
         "Files: *\n"
         "Copyright: 2026 The playstate-follow authors\n"
         "License: ${CPACK_PLAYSTATE_LICENSE}\n ${body}\n")
    configure_file("${CPACK_PLAYSTATE_PACKAGING_DIR}/changelog.in" "${doc}/changelog" @ONLY)
    execute_process(COMMAND gzip -9nf "${doc}/changelog" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip failed on ${doc}/changelog")
    endif()
    file(CHMOD "${doc}/copyright" "${doc}/changelog.gz" PERMISSIONS ${file_mode})
  elseif(CPACK_GENERATOR STREQUAL "RPM")
    set(licenses "${share}/licenses/playstate-follow")
    file(MAKE_DIRECTORY "${licenses}")
    file(COPY "${CPACK_PLAYSTATE_SOURCE_DIR}/LICENSE" DESTINATION "${licenses}" FILE_PERMISSIONS ${file_mode})
  endif()
endforeach()

# CMake makes the staging tree's directories with mkdir, which the umask
# masks even when CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS is set, and has
# no setting against it: so each, the ones made above included, gets its
# mode here.
file(GLOB_RECURSE staged_directories LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(path ${staged_directories})
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    file(CHMOD "${path}" PERMISSIONS ${directory_mode})
  endif()
endforeach()

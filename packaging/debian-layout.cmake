# Runs in CPack's staging tree before the .deb is made: compresses the man
# page and adds the documentation files Debian policy asks for.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/*.1")
foreach(page ${pages})
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()
file(GLOB roots LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share")
foreach(share ${roots})
  set(doc "${share}/doc/playstate-follow")
  file(MAKE_DIRECTORY "${doc}")
  file(COPY "${CPACK_PLAYSTATE_PACKAGING_DIR}/copyright" DESTINATION "${doc}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  configure_file("${CPACK_PLAYSTATE_PACKAGING_DIR}/changelog" "${doc}/changelog" COPYONLY)
  execute_process(COMMAND gzip -9nf "${doc}/changelog")
endforeach()

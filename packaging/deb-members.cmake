# Runs after CPack has made each package. CPack has no setting for the modes
# of a .deb's ar members: it takes them from the files it writes under the
# umask, so a umask of 077 gives other bytes than one of 022. This rewrites
# the archive with GNU ar's deterministic mode (mode 644, owner 0, time 0),
# as dpkg-deb writes them, keeping the members' order.
foreach(package ${CPACK_PACKAGE_FILES})
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(work "${package}.members")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  execute_process(COMMAND ar t "${package}" OUTPUT_VARIABLE members OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed)
  string(REPLACE "\n" ";" members "${members}")
  if(NOT failed)
    execute_process(COMMAND ar x "${package}" WORKING_DIRECTORY "${work}" RESULT_VARIABLE failed)
  endif()
  if(NOT failed)
    file(REMOVE "${package}")
    execute_process(COMMAND ar rcD "${package}" ${members} WORKING_DIRECTORY "${work}" RESULT_VARIABLE failed)
  endif()
  file(REMOVE_RECURSE "${work}")
  if(failed)
    message(FATAL_ERROR "cannot rewrite the members of ${package}")
  endif()
endforeach()

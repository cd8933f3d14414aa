# A Debian package: `cpack -G DEB` in the build directory.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME playstate-follow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "playstate-follow maintainers <maintainers@playstate-follow.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS playerctl)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep a music player in step with a play-state file")
set(CPACK_PACKAGE_DESCRIPTION "While the watched music player runs, playstate-follow reads the number in
~/.scripts/playstate about every 100 ms. It runs playerctl pause when the
number changes to 0 and playerctl play when it changes to 1, and prints a
play or pause icon line for a status bar on each change. When the player is
gone, it prints an empty line and exits. playstate-toggle flips the state
file between 0 and 1, for a click on the bar's icon or a media key.")
# Debian's layout beyond `cmake --install`: compressed man page, copyright.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian-layout.cmake)
set(CPACK_PLAYSTATE_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
include(CPack)

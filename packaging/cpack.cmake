# The .deb (`cpack -G DEB`) and the .rpm (`cpack -G RPM`), from one build.
# The facts both share come from packaging/metadata, read by CMakeLists.txt.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME playstate-follow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The playstate-follow authors")
set(CPACK_PACKAGE_CONTACT "${PACKAGE_maintainer}" CACHE STRING "Maintainer of the packages")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PACKAGE_summary}")
set(CPACK_PACKAGE_DESCRIPTION "While the watched music player runs, playstate-follow reads the number in
~/.scripts/playstate about every 100 ms. It runs playerctl pause when the
number changes to 0 and playerctl play when it changes to 1, and prints a
play or pause icon line for a status bar on each change. When the player is
gone, it prints an empty line and exits. playstate-toggle flips the state
file between 0 and 1, for a click on the bar's icon or a media key.
playstate-sync, a systemd user service, writes the player's own state into
the file when the player is played or paused from anywhere else.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${PACKAGE_depends}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${PACKAGE_recommends}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE "${PACKAGE_license}")
set(CPACK_RPM_PACKAGE_GROUP "Applications/Multimedia")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_REQUIRES "${PACKAGE_depends}")
set(CPACK_PACKAGE_RELOCATABLE OFF)
# Build-id links belong to debug packages, which this project does not make.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _build_id_links none\n%define packager ${CPACK_PACKAGE_CONTACT}")
# The system owns these directories; the package owns only what it puts in them.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1 /usr/share/licenses /usr/lib/systemd
    /usr/lib/systemd/user)
set(CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/playstate-follow/LICENSE"
    "%doc /usr/share/doc/playstate-follow/examples")
configure_file(${CMAKE_CURRENT_LIST_DIR}/rpm-changelog.in ${CMAKE_BINARY_DIR}/rpm-changelog @ONLY)
set(CPACK_RPM_CHANGELOG_FILE ${CMAKE_BINARY_DIR}/rpm-changelog)

# Each format's layout beyond `cmake --install` (compressed man pages, the
# licence where the distribution wants it), and the .deb's final touch.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-layout.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-members.cmake)
set(CPACK_PLAYSTATE_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_PLAYSTATE_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PLAYSTATE_VERSION ${PROJECT_VERSION})
set(CPACK_PLAYSTATE_LICENSE "${PACKAGE_license}")
include(CPack)

# The Debian package: `cmake --build build --target package` writes
# build/tindermoss-drumkit_<version>_<arch>.deb with everything the install
# rules put under the prefix (configure with -DCMAKE_INSTALL_PREFIX=/usr so
# the files land where Debian's RetroArch and linker look).
set(DK_DEB_NAME tindermoss-drumkit)
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "The Debian package (target package) installs under ${CMAKE_INSTALL_PREFIX}; "
                 "configure with -DCMAKE_INSTALL_PREFIX=/usr for one that RetroArch finds")
endif()

# Documentation a Debian package carries: its copyright file and a
# changelog, compressed reproducibly (no name or time stamp in the gzip).
set(DK_DEB_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${DK_DEB_NAME})
find_program(DK_GZIP gzip)
if(DK_GZIP)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog
    ${CMAKE_BINARY_DIR}/debian/changelog COPYONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
    COMMAND ${DK_GZIP} -9nf -k ${CMAKE_BINARY_DIR}/debian/changelog
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
    COMMENT "Compressing the package changelog")
  add_custom_target(dk_deb_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION ${DK_DEB_DOCDIR})
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright DESTINATION ${DK_DEB_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${DK_DEB_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tindermoss")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drum machine for RetroArch, with its sound engine as a C library")
set(CPACK_PACKAGE_DESCRIPTION
"The tindermoss Drum Kit is a drum machine played with a game controller:
ten synthesised drums, a metronome, a two-bar loop with live recording and
a step sequencer, drawn in software by a libretro core that RetroArch
loads as drumkit_libretro.
.
The package also holds the sound engine as a shared library (libdk_engine)
with its C header, pkg-config file and CMake package, the drumkit
command-line tool, which renders a pattern to WAV and converts patterns to
and from MIDI, and the same drum kit as an LV2, VST3 and CLAP instrument
for digital audio workstations.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "tindermoss Drum Kit developers <drumkit@tindermoss.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS retroarch)
# The engine library sits in the linker's path: its cache is refreshed by
# dpkg's ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Directories in the package get the usual 0755, whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)

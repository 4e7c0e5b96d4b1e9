# Installation: the engine's shared library with its header, a pkg-config file
# and a CMake package (find_package(dk_engine) -> dk_engine::dk_engine), the
# libretro core with its info file, and the drumkit tool.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS dk_engine EXPORT dk_engineTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT dk_engineTargets
  NAMESPACE dk_engine::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/dk_engine)

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/dk_engineConfig.cmake.in
  ${CMAKE_BINARY_DIR}/dk_engineConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/dk_engine)
write_basic_package_version_file(
  ${CMAKE_BINARY_DIR}/dk_engineConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_BINARY_DIR}/dk_engineConfig.cmake
  ${CMAKE_BINARY_DIR}/dk_engineConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/dk_engine)

# The .pc file finds its prefix from its own location, so the installed tree
# can be moved and `cmake --install --prefix` works with any prefix.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(DK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(DK_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH DK_PC_UP "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" DK_PC_UP "${DK_PC_UP}")
  set(DK_PC_PREFIX "\${pcfiledir}/${DK_PC_UP}")
  set(DK_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(DK_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(DK_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/dk_engine.pc.in ${CMAKE_BINARY_DIR}/dk_engine.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dk_engine.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The core and its info file go where frontends look for them: RetroArch as
# built by distributions searches $libdir/libretro for cores and
# $datadir/libretro/info for info files (Debian: /usr/lib/<multiarch>/libretro
# and /usr/share/libretro/info). With -DCMAKE_INSTALL_PREFIX=/usr given at
# configure time, GNUInstallDirs picks Debian's multiarch lib directory. On
# Windows they go into the zip's cores and info folders, named after
# RetroArch's own.
if(WIN32)
  set(DK_INSTALL_COREDIR cores)
  set(DK_INSTALL_COREINFODIR info)
else()
  set(DK_INSTALL_COREDIR ${CMAKE_INSTALL_LIBDIR}/libretro)
  set(DK_INSTALL_COREINFODIR ${CMAKE_INSTALL_DATADIR}/libretro/info)
endif()
if(TARGET drumkit_libretro)
  install(TARGETS drumkit_libretro
    LIBRARY DESTINATION ${DK_INSTALL_COREDIR}
    RUNTIME DESTINATION ${DK_INSTALL_COREDIR})
  # The core info file comes with the core's sources; OPTIONAL keeps the
  # install working in a tree that does not have it yet.
  install(FILES ${PROJECT_SOURCE_DIR}/core/drumkit_libretro.info
    DESTINATION ${DK_INSTALL_COREINFODIR} OPTIONAL)
endif()

if(TARGET drumkit)
  install(TARGETS drumkit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # In a system lib directory the tool finds the library without a run path
  # (and Debian's policy forbids one there).
  if(CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
    set_target_properties(drumkit PROPERTIES INSTALL_RPATH "")
  endif()
endif()

# The package of the platform: a zip for Windows, a Debian package elsewhere.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_package.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/debian_package.cmake)
endif()

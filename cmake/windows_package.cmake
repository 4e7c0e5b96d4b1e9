# The Windows zip: `cmake --build <dir> --target package` writes
# <dir>/tindermoss-drumkit-<version>-win64.zip with everything the install
# rules put in the install tree, in folders named for where each part goes
# (see cmake/windows/README-windows.txt.in, which goes in as
# README-windows.txt): cores\ and info\ for RetroArch, VST3\, CLAP\ and LV2\
# for the plugins, bin\ for drumkit.exe with dk_engine.dll, include\ and
# lib\ for developers. Every binary links its runtime statically.
set(DK_ZIP_NAME tindermoss-drumkit)

configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README-windows.txt.in
  ${CMAKE_BINARY_DIR}/README-windows.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/README-windows.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${DK_ZIP_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tindermoss")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drum machine for RetroArch, with its sound engine as a C library")
set(CPACK_PACKAGE_FILE_NAME ${DK_ZIP_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

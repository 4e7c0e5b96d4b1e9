# The LV2 headers as the interface target dk_lv2_headers.
#
# Natively they come through pkg-config (Debian's lv2-dev). The headers are
# plain C over the C library's own headers (stdint.h, stdbool.h, string.h...)
# and the same for every target, so a cross build takes them from the
# target's root when it has them and from the build machine otherwise. The
# build machine's copy sits in its /usr/include, which must not go on a cross
# compiler's path (its glibc headers would shadow the target's), so only its
# lv2/ directory is linked into the build tree (lv2-include/lv2) and that
# directory is used. DK_LV2_INCLUDE_DIR, when given, is a directory holding
# lv2/core/lv2.h to use instead.
if(TARGET dk_lv2_headers)
  return()
endif()
add_library(dk_lv2_headers INTERFACE)

if(NOT CMAKE_CROSSCOMPILING AND NOT DK_LV2_INCLUDE_DIR)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LV2 REQUIRED IMPORTED_TARGET GLOBAL lv2)
  target_link_libraries(dk_lv2_headers INTERFACE PkgConfig::LV2)
  return()
endif()

if(NOT DK_LV2_INCLUDE_DIR)
  # The target's own (find_path searches only the toolchain's root here).
  find_path(DK_LV2_TARGET_INCLUDE_DIR lv2/core/lv2.h)
  if(DK_LV2_TARGET_INCLUDE_DIR)
    set(DK_LV2_INCLUDE_DIR ${DK_LV2_TARGET_INCLUDE_DIR})
  else()
    # The build machine's, where its pkg-config file says, else the usual places.
    find_package(PkgConfig QUIET)
    set(dk_lv2_hint "")
    if(PKG_CONFIG_FOUND)
      execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --variable=includedir lv2
        OUTPUT_VARIABLE dk_lv2_hint OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    find_path(DK_LV2_HOST_INCLUDE_DIR lv2/core/lv2.h
      HINTS ${dk_lv2_hint} PATHS /usr/include /usr/local/include
      NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT DK_LV2_HOST_INCLUDE_DIR)
      message(FATAL_ERROR "No LV2 headers (lv2/core/lv2.h) for the target nor on this machine: "
                          "install lv2-dev, give -DDK_LV2_INCLUDE_DIR=<dir>, or configure with "
                          "-DDK_BUILD_LV2=OFF")
    endif()
    set(dk_lv2_link ${CMAKE_BINARY_DIR}/lv2-include)
    file(REMOVE_RECURSE ${dk_lv2_link})
    file(MAKE_DIRECTORY ${dk_lv2_link})
    file(CREATE_LINK ${DK_LV2_HOST_INCLUDE_DIR}/lv2 ${dk_lv2_link}/lv2 SYMBOLIC COPY_ON_ERROR)
    set(DK_LV2_INCLUDE_DIR ${dk_lv2_link})
  endif()
endif()
if(NOT EXISTS ${DK_LV2_INCLUDE_DIR}/lv2/core/lv2.h)
  message(FATAL_ERROR "DK_LV2_INCLUDE_DIR=${DK_LV2_INCLUDE_DIR} holds no lv2/core/lv2.h")
endif()
message(STATUS "LV2 headers: ${DK_LV2_INCLUDE_DIR}")
target_include_directories(dk_lv2_headers SYSTEM INTERFACE ${DK_LV2_INCLUDE_DIR})

# What differs between the platforms the project builds for, decided once:
#   DK_PLATFORM       posix or win: picks the platform source files
#                     (core/platform_<name>.cpp, tools/file_io_<name>.cpp);
#   DK_SOFT_FMA       defined when the C library's fma/fmaf round twice, so
#                     engine/fma_soft.cpp stands in (see engine/exact_fma.h);
#   dk_large_files    an interface target that turns on 64-bit file offsets
#                     and inode numbers (_FILE_OFFSET_BITS=64) on 32-bit
#                     Linux, for the code that inspects files with stat and
#                     readdir or writes files of any size: the drumkit tool
#                     and its tests. (The core only opens, writes and renames
#                     its 16 KB pattern file; 64-bit Linux has large files
#                     already.)
#   DK_INSTALL_LV2DIR, DK_INSTALL_VST3DIR, DK_INSTALL_CLAPDIR
#                     where the plugins install, under the prefix: the
#                     directories Linux hosts search (LIBDIR/lv2, and
#                     lib/vst3 and lib/clap outside the multiarch directory);
#                     on Windows the folders LV2, VST3 and CLAP of the zip,
#                     named for the system folders they are copied into.
include(GNUInstallDirs)
if(WIN32)
  set(DK_PLATFORM win)
  # Wide-character file APIs, no min/max macros from the Windows headers.
  add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
  set(DK_INSTALL_LV2DIR LV2)
  set(DK_INSTALL_VST3DIR VST3)
  set(DK_INSTALL_CLAPDIR CLAP)
else()
  set(DK_PLATFORM posix)
  set(DK_INSTALL_LV2DIR ${CMAKE_INSTALL_LIBDIR}/lv2)
  set(DK_INSTALL_VST3DIR lib/vst3)
  set(DK_INSTALL_CLAPDIR lib/clap)
endif()
add_library(dk_large_files INTERFACE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_compile_definitions(dk_large_files INTERFACE _FILE_OFFSET_BITS=64)
endif()

if(NOT DEFINED DK_LIBM_FMA_EXACT)
  try_run(dk_fma_run dk_fma_compiled
    ${CMAKE_BINARY_DIR}/fma_check ${CMAKE_CURRENT_LIST_DIR}/fma_check.c
    COMPILE_DEFINITIONS -ffp-contract=off
    LINK_LIBRARIES m)
  if(dk_fma_compiled AND dk_fma_run EQUAL 0)
    set(DK_LIBM_FMA_EXACT ON CACHE BOOL "The C library's fma and fmaf round once")
  else()
    set(DK_LIBM_FMA_EXACT OFF CACHE BOOL "The C library's fma and fmaf round once")
  endif()
endif()
if(DK_LIBM_FMA_EXACT)
  message(STATUS "fma/fmaf: the C library's (exact)")
else()
  message(STATUS "fma/fmaf: the C library's round twice, using engine/fma_soft.cpp")
  add_compile_definitions(DK_SOFT_FMA)
endif()

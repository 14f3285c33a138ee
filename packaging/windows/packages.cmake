# The two files a Windows user downloads, made from the portable folder (target
# `windows-packages`, not part of `all`; scripts/package-windows.sh builds it):
#   <build>/packages/velqo-convert-<version>-win64.zip
#   <build>/packages/velqo-convert-<version>-win64-setup.exe
#   <build>/packages/velqo-convert-<version>-win64-ffmpeg-source.tar (with VELQO_FFMPEG_DIR)
# make-packages.cmake does the work; the package test under wine calls it too.
# Included from packaging/packaging.cmake after windows.cmake.

if(NOT TARGET portable)
  return()  # no Tcl/Tk for Windows, so no portable folder to package
endif()

find_program(VELQO_MAKENSIS makensis)
set(VELQO_PACKAGES_DIR ${CMAKE_BINARY_DIR}/packages)
set(VELQO_MAKE_PACKAGES ${CMAKE_CURRENT_LIST_DIR}/make-packages.cmake)
set(velqo_make_packages_args
    -DPORTABLE_DIR=${VELQO_PORTABLE_DIR} -DVERSION=${PROJECT_VERSION}
    -DOUTPUT_DIR=${VELQO_PACKAGES_DIR} -DICON=${VELQO_ICO}
    -DPUBLISHER_URL=${VELQO_PUBLISHER_URL} -DMAKENSIS=${VELQO_MAKENSIS}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR})
if(VELQO_FFMPEG_DIR)
  list(APPEND velqo_make_packages_args -DFFMPEG_DIR=${VELQO_FFMPEG_DIR})
endif()
add_custom_target(windows-packages
  COMMAND ${CMAKE_COMMAND} ${velqo_make_packages_args} -P ${VELQO_MAKE_PACKAGES}
  COMMENT "The Windows packages in ${VELQO_PACKAGES_DIR}"
  VERBATIM)
add_dependencies(windows-packages portable)

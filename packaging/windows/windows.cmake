# velqo-convert.exe as a Windows program: its resources (icon, version information,
# manifest) and the portable folder, everything it needs to run wherever the folder is
# unpacked:
#   velqo-convert.exe, tcl86.dll, tk86.dll, zlib1.dll, LICENSE.txt,
#   lib/tcl8.6, lib/tcl8 (Tcl's modules), lib/tk8.6, licenses/ (Tcl's and Tk's terms),
#   and with VELQO_FFMPEG_DIR ffmpeg.exe, its licences and licenses/FFMPEG-BUILD.txt
# Every build refreshes it in <build>/portable/velqo-convert (target `portable`); the
# same install rules serve `cmake --install` and cpack.
# Included from packaging/packaging.cmake.

set(velqo_windows_dir ${CMAKE_CURRENT_LIST_DIR})
set(velqo_generated ${CMAKE_BINARY_DIR}/generated/windows)

# --- Resources -------------------------------------------------------------------
# The icon file, made from the project's PNGs in the sizes Explorer and the task bar use.
find_program(VELQO_MAGICK_CONVERT convert)
if(NOT VELQO_MAGICK_CONVERT)
  message(FATAL_ERROR "ImageMagick's convert is needed to make the Windows icon")
endif()
set(VELQO_ICO ${velqo_generated}/velqo-convert.ico)
set(icon_png_256 ${VELQO_PACKAGING_DIR}/icons/256x256/velqo-convert.png)
set(icon_png_48 ${VELQO_PACKAGING_DIR}/icons/48x48/velqo-convert.png)
add_custom_command(
  OUTPUT ${VELQO_ICO}
  COMMAND ${VELQO_MAGICK_CONVERT} ${icon_png_256} ${icon_png_48}
          ( ${icon_png_256} -resize 32x32 ) ( ${icon_png_256} -resize 16x16 ) ${VELQO_ICO}
  DEPENDS ${icon_png_256} ${icon_png_48}
  COMMENT "Making the Windows icon"
  VERBATIM)

string(REPLACE "." "," version_commas "${PROJECT_VERSION}.0")
set(VELQO_VERSION_COMMAS ${version_commas})
set(VELQO_VERSION_QUAD "${PROJECT_VERSION}.0")
set(VELQO_MANIFEST ${velqo_generated}/velqo-convert.manifest)
configure_file(${velqo_windows_dir}/velqo-convert.manifest ${VELQO_MANIFEST} @ONLY)
configure_file(${velqo_windows_dir}/velqo-convert.rc.in ${velqo_generated}/velqo-convert.rc
               @ONLY)
set_source_files_properties(${velqo_generated}/velqo-convert.rc PROPERTIES
                            OBJECT_DEPENDS "${VELQO_ICO};${VELQO_MANIFEST}")
target_sources(velqo-convert PRIVATE ${velqo_generated}/velqo-convert.rc)

# --- The portable folder ------------------------------------------------------------
if(NOT VELQO_TCLTK_DIR)
  message(STATUS "No VELQO_TCLTK_DIR: velqo-convert.exe is built without its portable folder")
  return()
endif()
# Thousands of files (time zones, messages, images): no line for each.
set(CMAKE_INSTALL_MESSAGE NEVER)
install(TARGETS velqo-convert RUNTIME DESTINATION .)
# The DLLs the program imports beyond Windows' own (tests/packaging/windows_portable_imports_test.sh checks the imports).
install(FILES ${VELQO_TCLTK_DIR}/bin/tcl86.dll ${VELQO_TCLTK_DIR}/bin/tk86.dll
              ${VELQO_TCLTK_DIR}/bin/zlib1.dll
        DESTINATION .)
# Found by Tcl and Tk beside the program: <folder>/lib/tcl8.6 and <folder>/lib/tk8.6.
install(DIRECTORY ${VELQO_TCLTK_DIR}/lib/tcl8.6 ${VELQO_TCLTK_DIR}/lib/tcl8
                  ${VELQO_TCLTK_DIR}/lib/tk8.6
        DESTINATION lib
        PATTERN demos EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${VELQO_TCLTK_DIR}/licence/tcl-license.terms
              ${VELQO_TCLTK_DIR}/licence/tk-license.terms
        DESTINATION licenses)

# The converter beside the program, which looks there first; its licences, how it was
# built and from which sources (the sources themselves go beside the packages).
if(VELQO_FFMPEG_DIR)
  install(PROGRAMS ${VELQO_FFMPEG_DIR}/bin/ffmpeg.exe DESTINATION .)
  install(FILES ${VELQO_FFMPEG_DIR}/FFMPEG-BUILD.txt DESTINATION licenses)
  install(DIRECTORY ${VELQO_FFMPEG_DIR}/licenses/ DESTINATION licenses)
endif()

# VELQO_PORTABLE_DIR: set in cmake/windows-tcltk.cmake
add_custom_target(portable ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELQO_PORTABLE_DIR}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${VELQO_PORTABLE_DIR} --strip
  COMMENT "The portable folder: ${VELQO_PORTABLE_DIR}"
  VERBATIM)
add_dependencies(portable velqo-convert)

# Installation as a desktop program and the Debian package built from it.
#   cmake --install build --prefix ~/.local    # from source
#   scripts/build-deb.sh                       # build-deb/velqo-convert_<version>_<arch>.deb
# build-deb.sh builds with Debian's flags (dpkg-buildflags) and runs cpack -G DEB.
# Included from the top-level CMakeLists.txt after the executable is defined.

if(NOT TARGET velqo-convert)
  return()  # core-only builds have nothing to install
endif()

set(VELQO_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  include(${VELQO_PACKAGING_DIR}/windows/windows.cmake)
  include(${VELQO_PACKAGING_DIR}/windows/packages.cmake)
  return()
endif()

include(GNUInstallDirs)
set(VELQO_MAINTAINER "Velqo <support@velqo.example>" CACHE STRING
    "Maintainer named in the Debian package")

# --- Files ----------------------------------------------------------------------
# The reverse-DNS name under the publisher's domain: the desktop entry and the
# AppStream metadata are named after it.
set(VELQO_APP_ID example.velqo.convert)
set(velqo_generated ${CMAKE_BINARY_DIR}/packaging)
set(velqo_docdir ${CMAKE_INSTALL_DATADIR}/doc/velqo-convert)

install(TARGETS velqo-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VELQO_PACKAGING_DIR}/${VELQO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
set(velqo_icon_root ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${VELQO_PACKAGING_DIR}/icons/velqo-convert.svg
        DESTINATION ${velqo_icon_root}/scalable/apps)
foreach(size 48x48 256x256)
  install(FILES ${VELQO_PACKAGING_DIR}/icons/${size}/velqo-convert.png
          DESTINATION ${velqo_icon_root}/${size}/apps)
endforeach()

if(UNIX)
  # A stripped install (cpack, cmake --install --strip) also drops the compiler's
  # .comment and .note sections, as Debian's own packages do.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(
        COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:velqo-convert>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")

  configure_file(${VELQO_PACKAGING_DIR}/${VELQO_APP_ID}.metainfo.xml.in
                 ${velqo_generated}/${VELQO_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${velqo_generated}/${VELQO_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The copyright file in Debian's machine-readable format, with the licence text
  # taken from LICENSE: each line indented by one space, an empty line as " .".
  set(velqo_license_file ${PROJECT_SOURCE_DIR}/LICENSE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${velqo_license_file})
  file(READ ${velqo_license_file} velqo_license)
  string(FIND "${velqo_license}" "Permission is hereby granted" velqo_license_start)
  if(velqo_license_start LESS 0)
    message(FATAL_ERROR "LICENSE does not hold the MIT licence's permission notice")
  endif()
  string(SUBSTRING "${velqo_license}" ${velqo_license_start} -1 velqo_license)
  string(STRIP "${velqo_license}" velqo_license)
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" velqo_license "${velqo_license}")
  string(REPLACE "\n" "\n " VELQO_LICENSE_PARAGRAPHS " ${velqo_license}")
  configure_file(${VELQO_PACKAGING_DIR}/copyright.in ${velqo_generated}/copyright @ONLY)
  install(FILES ${velqo_generated}/copyright DESTINATION ${velqo_docdir})

  # Manual pages and the changelog go gzipped at the best level, without the name and
  # time stamp that would make two builds of the same sources differ.
  find_program(VELQO_GZIP gzip REQUIRED)
  set(velqo_gzipped)
  function(velqo_gzip source plain_copy)
    add_custom_command(
      OUTPUT ${plain_copy}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain_copy}
      COMMAND ${VELQO_GZIP} -9nf ${plain_copy}
      DEPENDS ${source}
      VERBATIM)
    set(velqo_gzipped ${velqo_gzipped} ${plain_copy}.gz PARENT_SCOPE)
  endfunction()
  velqo_gzip(${VELQO_PACKAGING_DIR}/changelog ${velqo_generated}/changelog)
  velqo_gzip(${VELQO_PACKAGING_DIR}/man/velqo-convert.1
             ${velqo_generated}/man/man1/velqo-convert.1)
  velqo_gzip(${VELQO_PACKAGING_DIR}/man/velqo-convert.zh_CN.1
             ${velqo_generated}/man/zh_CN/man1/velqo-convert.1)
  add_custom_target(velqo_packaging_files ALL DEPENDS ${velqo_gzipped})

  install(FILES ${velqo_generated}/changelog.gz DESTINATION ${velqo_docdir})
  install(FILES ${velqo_generated}/man/man1/velqo-convert.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${velqo_generated}/man/zh_CN/man1/velqo-convert.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/zh_CN/man1)
endif()

# --- Debian package -------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velqo-convert)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Velqo)
set(CPACK_PACKAGE_CONTACT ${VELQO_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch audio and video converter (Chinese interface)")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELQO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELQO_PUBLISHER_URL})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The Description's first line is the summary above; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Velqo音视频格式转换工具 converts a list of audio and video files and folders into
one chosen format (mp4, avi, mov, mkv, flv, webm, mp3, wav, m4a, aac, flac or
ogg), one ffmpeg run per file. Files can be added with dialogs or dropped from
the file manager. The interface is Simplified Chinese.")

# The program starts ffmpeg by name and loads tkdnd at run time, so no linker
# dependency names them. The Tcl/Tk and C++ run-time libraries come from the
# binary's own links when dpkg-shlibdeps can read them, with their versions.
set(velqo_runtime_depends "tkdnd, ffmpeg")
find_program(VELQO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VELQO_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${velqo_runtime_depends})
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libstdc++6, libgcc-s1, libtcl8.6, libtk8.6, libx11-6, libsystemd0, ${velqo_runtime_depends}")
endif()
# Chinese text needs a CJK font; opening the output folder goes through xdg-open; the
# desktop's own file chooser through xdg-desktop-portal (without it, Tk's dialogs).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-wqy-microhei | fonts-noto-cjk, xdg-utils, xdg-desktop-portal")

include(CPack)

# Installation as a desktop program and the Debian package built from it.
#   cmake --install build --prefix ~/.local    # from source
#   (cd build && cpack -G DEB)                 # velqo-convert_<version>_<arch>.deb
# Included from the top-level CMakeLists.txt after the executable is defined.

if(NOT TARGET velqo-convert)
  return()  # core-only builds have nothing to install
endif()

set(VELQO_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  include(${VELQO_PACKAGING_DIR}/windows/windows.cmake)
  return()
endif()

include(GNUInstallDirs)
set(VELQO_MAINTAINER "Velqo <support@velqo.example>" CACHE STRING
    "Maintainer named in the Debian package")

# --- Files ----------------------------------------------------------------------
install(TARGETS velqo-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VELQO_PACKAGING_DIR}/velqo-convert.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
set(velqo_icon_root ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${VELQO_PACKAGING_DIR}/icons/velqo-convert.svg
        DESTINATION ${velqo_icon_root}/scalable/apps)
foreach(size 48x48 256x256)
  install(FILES ${VELQO_PACKAGING_DIR}/icons/${size}/velqo-convert.png
          DESTINATION ${velqo_icon_root}/${size}/apps)
endforeach()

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
      "libc6, libstdc++6, libgcc-s1, libtcl8.6, libtk8.6, ${velqo_runtime_depends}")
endif()
# Chinese text needs a CJK font; opening the output folder goes through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, xdg-utils")

include(CPack)

# Tcl/Tk 8.6 for the Windows build: the folder scripts/lib/build-tcltk-windows.sh prints
# (bin/ with the DLLs, lib/ with the import libraries and the script libraries,
# include/, licence/). Any other Windows build of Tcl/Tk 8.6 can be named instead
# with TCL_INCLUDE_PATH, TCL_LIBRARY, TK_INCLUDE_PATH and TK_LIBRARY.
set(VELQO_TCLTK_DIR "" CACHE PATH "Tcl/Tk 8.6 for Windows, as scripts/lib/build-tcltk-windows.sh builds it")
if(VELQO_TCLTK_DIR)
  if(NOT EXISTS ${VELQO_TCLTK_DIR}/include/tk.h)
    message(FATAL_ERROR "VELQO_TCLTK_DIR=${VELQO_TCLTK_DIR} holds no include/tk.h")
  endif()
  set(TCL_INCLUDE_PATH ${VELQO_TCLTK_DIR}/include CACHE PATH "" FORCE)
  set(TK_INCLUDE_PATH ${VELQO_TCLTK_DIR}/include CACHE PATH "" FORCE)
  set(TCL_LIBRARY ${VELQO_TCLTK_DIR}/lib/libtcl86.dll.a CACHE FILEPATH "" FORCE)
  set(TK_LIBRARY ${VELQO_TCLTK_DIR}/lib/libtk86.dll.a CACHE FILEPATH "" FORCE)
endif()
# Where the build puts the portable folder (packaging/windows/windows.cmake).
set(VELQO_PORTABLE_DIR ${CMAKE_BINARY_DIR}/portable/velqo-convert)

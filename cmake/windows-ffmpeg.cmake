# The ffmpeg.exe that the Windows program carries beside itself: the folder
# scripts/lib/build-ffmpeg-windows.sh prints (bin/ffmpeg.exe, licenses/, FFMPEG-BUILD.txt,
# source/). Without it the program is built and packaged without a converter, and
# finds one on PATH only.
set(VELQO_FFMPEG_DIR "" CACHE PATH "ffmpeg.exe for Windows, as scripts/lib/build-ffmpeg-windows.sh builds it")
if(VELQO_FFMPEG_DIR AND NOT EXISTS ${VELQO_FFMPEG_DIR}/bin/ffmpeg.exe)
  message(FATAL_ERROR "VELQO_FFMPEG_DIR=${VELQO_FFMPEG_DIR} holds no bin/ffmpeg.exe")
endif()

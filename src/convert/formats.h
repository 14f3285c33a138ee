// The selectable output formats. A format is both the output file's extension and
// what makes the converter choose container and codecs.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace velqo {

// In menu order.
inline constexpr std::array<std::string_view, 12> output_formats = {
    "mp4", "avi", "mov", "mkv", "flv", "webm", "mp3", "wav", "m4a", "aac", "flac", "ogg"};

inline constexpr std::string_view default_format = "mp3";

// Formats whose output carries no video.
inline constexpr std::array<std::string_view, 6> audio_formats = {"mp3", "wav",  "m4a",
                                                                  "aac", "flac", "ogg"};

inline bool is_audio_format(std::string_view fmt) {
    return std::find(audio_formats.begin(), audio_formats.end(), fmt) != audio_formats.end();
}

}  // namespace velqo

// What the native dialogs answer, as the program takes it: the desktop portal's
// file URIs turned into paths, and a path in the platform's own spelling.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velqo::inputs {

// %XX escapes to the bytes they stand for; a "%" not followed by two hex digits
// stays as it is. The bytes are taken as UTF-8 by the caller.
std::string percent_decoded(std::string_view text);

// The path a "file://" URI names, percent-decoded: "file:///tmp/a%20b" gives
// "/tmp/a b". nullopt for any other URI, and for one naming another host than
// this one ("" or "localhost") or no absolute path.
std::optional<std::string> path_of_file_uri(std::string_view uri);

// The path with the platform's preferred separators: on Windows "Z:/clips/a.mp4"
// gives "Z:\clips\a.mp4" (Tk's dialogs answer with forward slashes, Windows' own
// spelling and its drops use backslashes); elsewhere the path as it is.
std::string in_native_spelling(std::string_view path);

}  // namespace velqo::inputs

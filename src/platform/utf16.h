// UTF-8 <-> UTF-16 for the Windows API's wide-character calls. Windows only.
#pragma once

#ifdef _WIN32

#include <stdexcept>
#include <string>
#include <string_view>

namespace velqo::platform {

// Both throw std::runtime_error on text that is not valid in its encoding, rather than
// silently replacing characters (a wrong file name is worse than an error).
std::wstring utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::wstring_view utf16);

}  // namespace velqo::platform

#endif

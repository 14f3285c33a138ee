// Windows only: the folder of the running program.
#pragma once

#include <string>

namespace velqo::platform {

// The running program's folder, without a trailing separator; "" when Windows can't say.
std::wstring program_folder();

}  // namespace velqo::platform

/*
 * Outside Windows, hide_console_creationflags adds no flags: it returns zero.
 */
#include "platform/process.h"

namespace velqo::platform {

#ifndef _WIN32
unsigned long hide_console_creationflags() {
    return 0;
}
#endif

}  // namespace velqo::platform

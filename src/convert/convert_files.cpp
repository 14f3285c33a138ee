/*
 * Converts each file in order, counting failures and reporting progress after each one; the shared
 * stop flag is checked before each file and again afterwards to pick the status.
 */
#include "convert/convert_files.h"

#include "convert/batch_rules.h"

#include <cstddef>

namespace velqo {

BatchEnd convert_files(const std::vector<std::string>& files, FileConverter& converter,
                       const StopFlag& stop, const BatchProgress& progressed) {
    std::size_t processed = 0;
    std::size_t failed = 0;
    for (const std::string& file : files) {
        if (stop.is_set()) {
            break;
        }
        if (is_failure(converter.convert(file))) {
            ++failed;
        }
        ++processed;
        progressed(progress_percent(processed, files.size()), failed);
    }
    // Checked again, so a Stop set during the last file still ends the batch as stopped.
    if (stop.is_set()) {
        return {true, "已停止。"};
    }
    return {false, completion_message(failed)};
}

}  // namespace velqo

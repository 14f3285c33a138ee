// The worker's loop over the files of a batch, without the window: each file converted
// in turn, on to the next after a failure, none begun once Stop is seen, the progress
// after each, and the status the batch ends with.
#pragma once

#include "convert/conversion.h"
#include "convert/stop_flag.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace velqo {

struct BatchEnd {
    bool stopped = false;
    // "已停止。" after Stop, otherwise completion_message with the number of failed files.
    std::string status;
};

// Converts `files` in their order with `converter`; `progressed` gets the progress,
// 0 to 100, and the number of files failed so far, after each file handled.
using BatchProgress = std::function<void(double percent, std::size_t failed)>;
BatchEnd convert_files(const std::vector<std::string>& files, FileConverter& converter,
                       const StopFlag& stop, const BatchProgress& progressed);

}  // namespace velqo

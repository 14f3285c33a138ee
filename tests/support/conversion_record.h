// What conversions showed and reported, kept through the hooks the test hands them.
// A report may come from the thread that reads the converter's output: it takes the
// mutex, and so does a test that reads `reports` while a conversion still runs.
#pragma once

#include "convert/conversion.h"

#include <mutex>
#include <string>
#include <vector>

namespace velqo::test {

class ConversionRecord {
  public:
    FileConverter::Hooks hooks() {
        FileConverter::Hooks h;
        h.show_status = [this](const std::string& text) { statuses.push_back(text); };
        h.report = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            reports.push_back(line);
        };
        return h;
    }
    std::vector<std::string> locked_reports() {
        std::lock_guard<std::mutex> lock(mutex);
        return reports;
    }

    std::vector<std::string> statuses;
    std::mutex mutex;
    std::vector<std::string> reports;
};

}  // namespace velqo::test

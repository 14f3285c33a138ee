/*
 * Splits diagnostic bytes into lines whatever the chunking: after_cr_ carries a CR across feed
 * calls so a split CRLF ends only one line, and emit repairs UTF-8 before the sink gets the line.
 */
#include "convert/diagnostic_lines.h"

#include "platform/utf8.h"

namespace velqo {
void DiagnosticLines::feed(std::string_view bytes) {
    for (char c : bytes) {
        if (after_cr_) {
            after_cr_ = false;
            if (c == '\n') {
                continue;  // the LF of a CRLF pair, possibly in the next chunk
            }
        }
        if (c == '\r' || c == '\n') {
            after_cr_ = c == '\r';
            emit();
        } else {
            partial_ += c;
            if (partial_.size() >= kMaxLine) {
                emit();
            }
        }
    }
}

void DiagnosticLines::finish() {
    if (!partial_.empty()) {
        emit();
    }
    // Reset so that a stream fed after this one keeps a leading LF.
    after_cr_ = false;
}

void DiagnosticLines::emit() {
    sink_(platform::replace_invalid_utf8(partial_));
    partial_.clear();
}

}  // namespace velqo

// The converter's diagnostic stream as text lines. A carriage return, a line feed or
// the pair of them each end a line, so the progress updates that end in a bare
// carriage return count as lines. Invalid UTF-8 becomes U+FFFD: whatever encoding
// the converter echoes file metadata in, a line is never an error.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velqo {

class DiagnosticLines {
  public:
    using LineSink = std::function<void(const std::string& line)>;

    // A line longer than this is handed on in pieces, so memory stays bounded
    // whatever the child writes.
    static constexpr size_t kMaxLine = size_t{64} * 1024;

    explicit DiagnosticLines(LineSink sink) : sink_(std::move(sink)) {}

    // Takes the next bytes of the stream, in any chunking.
    void feed(std::string_view bytes);
    // The stream has ended: hands on an unterminated last line.
    void finish();

  private:
    void emit();

    LineSink sink_;
    std::string partial_;
    bool after_cr_ = false;
};

}  // namespace velqo

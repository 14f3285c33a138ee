// A sample of the quoting fuzzer's corpus (quoting_vectors.txt, written by
// tests/fuzz/write_quoting_vectors) through real children: each vector is joined into
// a command line, started with CreateProcessW, and must come back whole from both the
// C runtime's split and CommandLineToArgvW's (the echo_args child).
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "windows_env.h"

namespace velqo::platform {
namespace {

using Vector = std::vector<std::string>;

int hex_value(char c) {
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

// "=a%20b =" gives {"a b", ""}.
Vector decode_line(const std::string& line) {
    Vector args;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        std::string arg;
        for (size_t i = 1; i < word.size(); ++i) {
            if (word[i] == '%' && i + 2 < word.size()) {
                arg += static_cast<char>(hex_value(word[i + 1]) * 16 + hex_value(word[i + 2]));
                i += 2;
            } else {
                arg += word[i];
            }
        }
        args.push_back(arg);
    }
    return args;
}

std::vector<Vector> read_vectors() {
    std::ifstream in(test::test_program_dir() / L"quoting_vectors.txt");
    std::vector<Vector> vectors;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') {
            vectors.push_back(decode_line(line));
        }
    }
    return vectors;
}

// The echo child's records: "crt", count, arguments, "shell32", count, arguments.
std::vector<Vector> parse_echo(const std::string& stream) {
    const std::vector<std::string> records = test::parse_records(stream);
    std::vector<Vector> lists;
    size_t i = 0;
    while (i + 2 <= records.size() && lists.size() < 2) {
        ++i;  // the parser's name
        const size_t count = std::stoul(records[i++]);
        Vector list;
        for (size_t k = 0; k < count && i < records.size(); ++k) {
            list.push_back(records[i++]);
        }
        lists.push_back(list);
    }
    return lists;
}

// The text CreateProcessW's failure carries when wine could not bring the new process
// up at all: it ended before its start-up was done, and wine answers STATUS_INTERNAL_ERROR.
std::string wine_start_up_failure() {
    char text[256] = "";
    const DWORD len = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, ERROR_INTERNAL_ERROR, 0, text, sizeof text, nullptr);
    std::string message(text, len);
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

// Wine, not the program, now and then fails to start one of many children at once on a
// loaded machine: that one start is tried once more, and the test says so. Any other
// failure, or the same one twice, fails the test.
std::unique_ptr<ChildProcess> start_child(const Vector& argv) {
    try {
        return ChildProcess::start(argv, {.hide_console = true});
    } catch (const ProcessError& e) {
        const std::string failure = wine_start_up_failure();
        if (failure.empty() || std::string(e.what()).find(failure) == std::string::npos) {
            throw;
        }
        std::cout << "wine did not bring a child up (" << e.what() << "); starting it again\n";
        return ChildProcess::start(argv, {.hide_console = true});
    }
}

TEST(WindowsQuotingCorpus, EveryVectorReachesARealChildWhole) {
    const std::vector<Vector> vectors = read_vectors();
    ASSERT_GE(vectors.size(), 100u) << "quoting_vectors.txt missing or short";
    const std::string program = test::utf8_path(test::echo_args_exe());
    constexpr size_t kTogether = 32;  // wine is slow to start a process, not to run many
    for (size_t first = 0; first < vectors.size(); first += kTogether) {
        std::vector<std::unique_ptr<ChildProcess>> children;
        const size_t end = std::min(vectors.size(), first + kTogether);
        for (size_t v = first; v < end; ++v) {
            Vector argv = {program};
            argv.insert(argv.end(), vectors[v].begin(), vectors[v].end());
            children.push_back(start_child(argv));
        }
        for (size_t v = first; v < end; ++v) {
            ChildProcess& child = *children[v - first];
            const std::vector<Vector> lists = parse_echo(test::drain_diagnostics(child));
            EXPECT_EQ(child.wait(), 0);
            ASSERT_EQ(lists.size(), 2u) << "vector " << v;
            for (size_t p = 0; p < 2; ++p) {
                const char* parser = p == 0 ? "C runtime" : "CommandLineToArgvW";
                ASSERT_FALSE(lists[p].empty()) << parser;
                EXPECT_EQ(Vector(lists[p].begin() + 1, lists[p].end()), vectors[v])
                    << parser << ", vector " << v << " (line " << v + 2 << " of the file)";
            }
        }
    }
}

}  // namespace
}  // namespace velqo::platform

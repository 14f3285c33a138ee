// Runs a fuzz target where there is no libFuzzer (the Windows cross-build, under wine):
// every input of the corpus folders once, then random mutations of them until the time
// is up. Not guided by coverage, but it checks the same properties with the platform's
// own path rules. A failed property aborts; the input is printed first.
//   TARGET_replay SECONDS SEED FOLDER...
#include "fuzz_support.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string current;  // the input being run, for the report of a failure

extern "C" void report_input(int) {
    std::fprintf(stderr, "input: %s\n", velqo::fuzz::escaped(current).c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

void run(const std::string& input) {
    current = input;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(current.data()), current.size());
}

std::string mutated(std::string s, const std::vector<std::string>& corpus, std::mt19937_64& rng) {
    static const char kBytes[] = {'\0', '\xFF', '/', '\\', ':', '.', ' ', '"', '-', 'D', '\x80'};
    const auto below = [&rng](size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng() % n); };
    for (size_t n = 1 + below(4); n > 0; --n) {
        switch (below(6)) {
            case 0:
                if (!s.empty())
                    s[below(s.size())] ^= static_cast<char>(1u << below(8));
                break;
            case 1:
                s.insert(below(s.size() + 1), 1, static_cast<char>(rng()));
                break;
            case 2:
                if (!s.empty())
                    s.erase(below(s.size()), 1 + below(4));
                break;
            case 3:
                s.insert(below(s.size() + 1), 1, kBytes[below(sizeof kBytes)]);
                break;
            case 4: {
                const std::string& other = corpus[below(corpus.size())];
                const size_t from = below(other.size() + 1);
                s.insert(below(s.size() + 1), other.substr(from, below(other.size() - from + 1)));
                break;
            }
            default:
                if (!s.empty()) {
                    const size_t at = below(s.size()),
                                 len = 1 + below(std::min<size_t>(s.size() - at, 16));
                    s.insert(below(s.size() + 1), s.substr(at, len));
                }
        }
    }
    if (s.size() > 4096)
        s.resize(4096);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SECONDS SEED FOLDER...\n", argv[0]);
        return 2;
    }
    std::signal(SIGABRT, report_input);
    const auto seconds = std::chrono::seconds(std::stoul(argv[1]));
    std::mt19937_64 rng(std::stoull(argv[2]));
    std::vector<std::string> corpus;
    for (int i = 3; i < argc; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
            std::ifstream in(entry.path(), std::ios::binary);
            corpus.emplace_back(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
        }
    }
    for (const std::string& input : corpus) {
        run(input);
    }
    if (corpus.empty()) {
        corpus.emplace_back();
    }
    size_t runs = corpus.size();
    const auto deadline = std::chrono::steady_clock::now() + seconds;
    while (std::chrono::steady_clock::now() < deadline) {
        for (int k = 0; k < 100; ++k, ++runs) {
            run(mutated(corpus[rng() % corpus.size()], corpus, rng));
        }
    }
    std::printf("%zu inputs (%zu from the corpus), no finding\n", runs, corpus.size());
    return 0;
}

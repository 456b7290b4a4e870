// A short fuzz run without libFuzzer, for the test suite: the target's seed inputs, the inputs kept
// in its regressions folder (crashes that a long run found), then a given number of inputs made
// from the seeds by random cuts, flips, insertions and splices. The random seed is fixed and the
// number counted, not timed, so every machine runs the same inputs and a failure repeats. A finding
// ends the program through the sanitizers or the target's own checks.
//   fuzz-NAME INPUTS [REGRESSIONS-FOLDER]
#include "fuzz/seedcorpus.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr std::size_t kMaxInputBytes = 1 << 20;

void Run(const std::string& input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

std::string Mutate(std::string input, const std::vector<std::string>& seeds, std::mt19937& random)
{
    auto pick = [&random](std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const int changes = 1 + static_cast<int>(pick(8));
    for (int i = 0; i < changes; ++i) {
        const std::size_t at = pick(input.size() + 1);
        switch (pick(6)) {
        case 0:
            if (!input.empty())
                input[pick(input.size())] ^= static_cast<char>(1 << pick(8));
            break;
        case 1:
            input.insert(at, 1, static_cast<char>(pick(256)));
            break;
        case 2:
            input.erase(at, pick(64));
            break;
        case 3:
            input.insert(at, input.substr(pick(input.size() + 1), pick(64)));
            break;
        case 4:
            input.resize(at);
            break;
        default: {
            const std::string& other = seeds[pick(seeds.size())];
            input = input.substr(0, at) + other.substr(pick(other.size() + 1));
            break;
        }
        }
        if (input.size() > kMaxInputBytes)
            input.resize(kMaxInputBytes);
    }
    return input;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
        return 2;
    const long inputs = std::atol(argv[1]);
    const std::vector<std::string> seeds = FUZZ_SeedInputs(FUZZ_TARGET_NAME);
    if (seeds.empty())
        return 2;
    long runs = 0;
    for (const std::string& seed : seeds) {
        Run(seed);
        ++runs;
    }
    if (argc > 2 && std::filesystem::is_directory(argv[2])) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[2])) {
            std::ifstream file(entry.path(), std::ios::binary);
            Run(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
            ++runs;
        }
    }
    std::mt19937 random(20261231);
    for (long made = 0; made < inputs; ++made) {
        Run(Mutate(seeds[runs % seeds.size()], seeds, random));
        ++runs;
    }
    std::printf("%s: %ld inputs, no finding\n", FUZZ_TARGET_NAME, runs);
    return 0;
}

// Runs a fuzz target's entry over every file below the folders given, so the reproducers of past
// findings and the seed corpus run in every test build, with or without a fuzzing engine.
// `--classes FAMILY SUFFIX` lists instead the classes a generic cipher target serves (the build
// makes one replay test of each).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Defined by the generic cipher targets only (FUZZ_SERVES).
extern "C" [[gnu::weak]] int fuzzListClasses(const char* family, const char* suffix);

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--classes") == 0) {
        if (!fuzzListClasses || argc != 4) {
            std::fprintf(stderr, "--classes FAMILY SUFFIX: only for a target of every class\n");
            return 2;
        }
        return fuzzListClasses(argv[2], argv[3]);
    }
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (!std::filesystem::is_directory(argv[i], ec)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i], ec)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
            LLVMFuzzerTestOneInput(data.data(), data.size());
            ++replayed;
        }
    }
    // An empty input always runs too, so a target whose folders are still empty is exercised.
    LLVMFuzzerTestOneInput(nullptr, 0);
    std::printf("%zu inputs replayed\n", replayed + 1);
    return 0;
}

// Runs a fuzz target once on every file of its seed corpus, so that the
// corpora are replayed by ordinary builds and under the sanitizers without
// libFuzzer. Arguments are files or folders (searched recursively).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

bool CollectFiles(const fs::path& argument, std::vector<fs::path>* files) {
    std::error_code error;
    if (fs::is_regular_file(argument, error)) {
        files->push_back(argument);
        return true;
    }
    if (!fs::is_directory(argument, error)) return false;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(argument, error)) {
        if (entry.is_regular_file()) files->push_back(entry.path());
    }
    return !error;
}

bool RunOne(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const std::vector<char> contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A heap block of exactly the file's size, so a read past its end shows.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[contents.empty() ? 1 : contents.size()]);
    std::copy(contents.begin(), contents.end(), bytes.get());
    LLVMFuzzerTestOneInput(bytes.get(), contents.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> files;
    for (int i = 1; i < argc; i++) {
        if (!CollectFiles(argv[i], &files)) {
            std::fprintf(stderr, "corpus: cannot read %s; name the target's corpus files or folders\n", argv[i]);
            return 1;
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "corpus: no files to run; name the target's corpus files or folders\n");
        return 1;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        // Named first, so that a crash or an abort in the target says which input it was.
        std::printf("running %s\n", file.c_str());
        std::fflush(stdout);
        if (!RunOne(file)) {
            std::fprintf(stderr, "corpus: cannot read %s\n", file.c_str());
            return 1;
        }
    }
    std::printf("ran %zu corpus files\n", files.size());
    return 0;
}

// Runs kept fuzz inputs through a target's entry point without libFuzzer,
// so that every build, whatever its compiler, replays the regression cases.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Gathers the files named on the command line, going down into directories, then loads each one
// whole and passes its bytes to the linked target. The target's return value is ignored, so an
// input fails only by ending the process, and the closing message is reached only when none did.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

void collect(const std::string &path, std::vector<std::string> &files) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        std::exit(2);
    }
    if (!S_ISDIR(st.st_mode)) {
        files.push_back(path);
        return;
    }
    DIR *dir = opendir(path.c_str());
    if (!dir) {
        std::fprintf(stderr, "replay: cannot open %s\n", path.c_str());
        std::exit(2);
    }
    // Skipping names that begin with a dot also skips "." and "..", which would make the recursion
    // endless.
    while (dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.') collect(path + "/" + entry->d_name, files);
    closedir(dir);
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) collect(argv[i], files);
    // readdir promises no order; sorting makes two runs over the same files comparable.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        // An empty corpus would pass while testing nothing.
        std::fprintf(stderr, "replay: no inputs given\n");
        return 2;
    }
    for (const std::string &name : files) {
        std::ifstream in(name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Printed before the call, so the last name shown is the input that ended the process.
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", name.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("replay: %zu inputs, all passed\n", files.size());
    return 0;
}

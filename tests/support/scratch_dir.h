// A directory of a test's own under /tmp, removed with everything in it when
// the test is done, and a way to work inside one for a while: the programs
// write their request file to the current directory.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

struct scratch_dir {
    std::string path;

    explicit scratch_dir(const char *what) {
        std::string pattern = std::string("/tmp/") + what + "-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr)
            throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
        path = name.data();
    }
    ~scratch_dir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;

    std::string file(const std::string &name) const { return path + "/" + name; }
};

// Makes the directory the current one until it goes out of scope.
struct working_in {
    std::filesystem::path before;

    explicit working_in(const scratch_dir &dir) : before(std::filesystem::current_path()) {
        std::filesystem::current_path(dir.path);
    }
    ~working_in() {
        std::error_code ignored;
        std::filesystem::current_path(before, ignored);
    }
    working_in(const working_in &) = delete;
    working_in &operator=(const working_in &) = delete;
};

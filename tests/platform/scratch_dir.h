// A fresh directory of one test's own under the system's temporary folder.
// Its name is the given stem, a random number and a counter, and it is made
// with create_directory, which fails when the name exists: tests running at
// the same time (ctest -j, another build's tests on the same machine) never
// share a directory, and nothing left by an earlier run is reused.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

inline std::filesystem::path scratch_dir(const std::string &utf8_stem)
{
    namespace fs = std::filesystem;
    static unsigned serial;
    const fs::path tmp = fs::temp_directory_path();
    const std::string stem = utf8_stem + "." + std::to_string(std::random_device{}()) + ".";
    for (;;) {
        const fs::path p = tmp / fs::u8path(stem + std::to_string(++serial));
        std::error_code ec;
        if (fs::create_directory(p, ec))
            return p;
        if (ec)
            return {};
    }
}

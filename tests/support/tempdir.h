// tempdir.h -- a temporary folder per test, removed afterwards unless the
// test keeps it to show what it found.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace kmx::test {

// A new, empty folder under the system's temporary folder, named PREFIX and
// a random suffix; empty when none can be made.
inline std::string make_temp_dir(const std::string& prefix = "kmx-") {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return {};
    std::random_device rd;
    std::mt19937_64 rng(rd());
    for (int tries = 0; tries < 100; tries++) {
        const fs::path p = base / (prefix + std::to_string(rng() % 1000000000u));
        if (fs::create_directory(p, ec)) return p.string();
    }
    return {};
}

class TempDir {
public:
    TempDir() {
        path_ = make_temp_dir();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty() && !keep_) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Leaves the folder in place when the test ends.
    void keep() { keep_ = true; }

private:
    std::string path_;
    bool keep_ = false;
};

}  // namespace kmx::test

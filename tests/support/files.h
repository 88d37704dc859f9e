// files.h -- a file's whole contents as text, and a file written from text,
// for tests that set up or look at files on disk. A file that cannot be read
// reads as "": the test's own expectation then names what is missing.
#pragma once
#include <fstream>
#include <sstream>
#include <string>

namespace kmx::test {

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void spit(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace kmx::test

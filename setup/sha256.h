// sha256.h -- the SHA-256 digest (FIPS 180-4), for the distribution's manifest.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kmx::setup {

// The digest of size bytes at data as 64 lower-case hexadecimal digits.
std::string sha256_hex(const void* data, size_t size);

}  // namespace kmx::setup

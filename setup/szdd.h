// szdd.h -- expansion of the distribution's files.
//
// The distribution stores its files in SZDD form (the format of the
// compress and expand tools; made here by mscompress). The expansion itself
// is libmspack's; what is ours is deciding plain from compressed,
// checking that the result has the length the header promises, and putting
// the file in place so that nothing half-written is ever installed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kmx::setup {

constexpr size_t kSzddHeaderSize = 14;  // signature 8, mode 1, missing character 1, length 4

// Starts with the eight-byte SZDD signature.
bool is_szdd(const uint8_t* data, size_t size);

// data expanded into *out: an SZDD image through libmspack, anything else
// copied as it is. False with *reason set (and *out unspecified) when a
// compressed image is damaged: header cut short, unknown mode, data cut
// short or running past the stated length.
bool expand_memory(const uint8_t* data, size_t size, std::vector<uint8_t>* out, std::string* reason);

// Reads source and expands it into *out; false with *reason (naming source)
// when it cannot be read or its compressed image is damaged.
bool expand_file(const std::string& source, std::vector<uint8_t>* out, std::string* reason);

// Reads source, expands it and installs the result as dest with the given
// permission bits. dest is opened only once source has been read and
// expanded; the bytes go to a temporary file beside dest, which is renamed
// over dest when complete, so dest is either the old file or the whole new
// one. False with *reason ("cannot open ...: ...", the expansion's fault,
// "cannot write ...") otherwise, and nothing is left behind.
bool install_file(const std::string& source, const std::string& dest, unsigned mode,
                  std::string* reason);

}  // namespace kmx::setup

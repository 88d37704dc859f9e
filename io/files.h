// files.h -- putting a whole file in place without ever leaving half of one.
//
// Every output of ours (scene files, bitmaps, rendered pictures, the INI,
// installed files) goes through write_file_atomic:
// - A symlink is followed to the file it names (through any chain of links),
//   and that file is replaced: the link stays a link. A loop is refused.
// - An existing target that is not a regular file (a device, a FIFO, a
//   folder, a socket) is refused with a message; nothing is written.
// - The bytes go to a temporary of a unique name, made by exclusive creation
//   in the target's own folder (".NAME.kmx-XXXXXX"), written through to the
//   disk, then renamed over the target. On any failure the target is as it
//   was and the temporary is gone.
// - A writer holds a lock on its temporary while it lives, so a temporary
//   whose lock is free was left by a writer that was killed: each write
//   removes such leftovers of its own target first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kmx::io {

struct WriteOptions {
    // Permission bits of a new file; an existing file keeps its own. -1: the
    // usual 0666 less the process's umask.
    int new_mode = -1;
    // Permission bits the file gets whether or not it existed (-1: as above).
    int force_mode = -1;
};

// Replaces path's contents with size bytes from data (see above). On failure
// returns false and sets *reason (if given) to one line naming the file.
bool write_file_atomic(const std::string& path, const void* data, size_t size,
                       std::string* reason = nullptr, const WriteOptions& opt = {});
inline bool write_file_atomic(const std::string& path, const std::vector<uint8_t>& bytes,
                              std::string* reason = nullptr, const WriteOptions& opt = {}) {
    return write_file_atomic(path, bytes.data(), bytes.size(), reason, opt);
}
inline bool write_file_atomic(const std::string& path, const std::string& text,
                              std::string* reason = nullptr, const WriteOptions& opt = {}) {
    return write_file_atomic(path, text.data(), text.size(), reason, opt);
}

// The file a write to path replaces: path with its symlinks followed ("" and
// *reason set for a loop or an unreadable link). A missing file is its own name.
std::string write_target(const std::string& path, std::string* reason = nullptr);

// "a device", "a FIFO", "a folder", "a socket" or "not a regular file" for
// an st_mode that is no regular file; "" for a regular file.
std::string non_regular_kind(unsigned st_mode);

}  // namespace kmx::io

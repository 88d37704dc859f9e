// import_texture.cpp -- decoding the images models name as textures.
#ifdef _WIN32
// Debian's stb library is for Linux: the Windows build compiles the decoder here.
#define STB_IMAGE_IMPLEMENTATION
#endif
#include <stb/stb_image.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "io/read.h"
#include "tools/import_model.h"

namespace kmx::build {

Image decodeimage(const uint8_t* data, size_t size, const std::string& name) {
    if (size == 0) throw BuildError(name + ": empty image");
    if (size > static_cast<size_t>(INT32_MAX)) throw BuildError(name + ": image too large");
    int w = 0, h = 0, n = 0;
    // A header's size is checked before anything is decoded: a forged one
    // must not ask for gigabytes.
    if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &n))
        throw BuildError(name + ": not an image that can be read (" + stbi_failure_reason() + ")");
    if (w < 1 || h < 1 || static_cast<long long>(w) * h > 64ll * 1024 * 1024)
        throw BuildError(name + ": image of " + std::to_string(w) + "x" + std::to_string(h) + " pixels is too large");
    unsigned char* px = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &n, 3);
    if (!px) throw BuildError(name + ": not an image that can be read (" + stbi_failure_reason() + ")");
    Image img;
    img.w = w, img.h = h;
    img.rgb.assign(px, px + static_cast<size_t>(w) * h * 3);
    stbi_image_free(px);
    return img;
}

Image readimage(const std::string& path) {
    std::vector<uint8_t> data;
    io::ReadError e;
    if (!io::read_file(path, &data, &e)) throw BuildError(path + ": " + e.reason);
    return decodeimage(data.data(), data.size(), path);
}

}  // namespace kmx::build

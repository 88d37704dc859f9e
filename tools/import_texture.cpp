// import_texture.cpp -- decoding the images models name as textures.
#include <stb/stb_image.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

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
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) throw BuildError(path + ": cannot read (" + std::strerror(errno) + ")");
    if (!S_ISREG(st.st_mode)) throw BuildError(path + ": is not a regular file");
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw BuildError(path + ": cannot read (" + std::strerror(errno) + ")");
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    bool err = std::ferror(f);
    std::fclose(f);
    if (err) throw BuildError(path + ": read error");
    return decodeimage(data.data(), data.size(), path);
}

}  // namespace kmx::build

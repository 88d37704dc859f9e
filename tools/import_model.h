// import_model.h -- 3-D models from other tools, through Assimp: every
// format the library reads (glTF, Collada, FBX, PLY, STL, 3DS, OBJ, ...).
//
// A model comes out as one group of triangles per material, with node
// transforms baked into the points, vertex normals when the file has them
// (faceted otherwise), texture coordinates, and each material's diffuse
// texture decoded into RGB.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "tools/build_mesh.h"

namespace kmx::build {

// True when the file's extension names a format the importer reads.
bool importable(const std::string& path);
// Every extension the importer reads, as "*.gltf;*.glb;...".
std::string importextensions();

struct ImportOptions {
    // Called with 0..1 while the file is read and prepared.
    std::function<void(double)> progress;
    // Warnings the user should see (a material the file names but lacks).
    std::function<void(const std::string&)> warn;
    bool textures = true;     // false: textures are neither looked for nor decoded
};

// Throws BuildError "path: reason".
ObjModel importmodel(const std::string& path, const ImportOptions& opt = {});
// A model in memory, in the format the extension hint names ("obj",
// "gltf", ...); name stands for it in messages. Files it names are not read.
ObjModel importmemory(const uint8_t* data, size_t size, const std::string& hint, const std::string& name,
                      const ImportOptions& opt = {});

// Decodes a JPEG, PNG, TGA, BMP (any depth), GIF, PSD or PNM image; name
// stands for the data in messages. Throws BuildError "name: reason".
Image decodeimage(const uint8_t* data, size_t size, const std::string& name);
Image readimage(const std::string& path);

// A texture named by a model, found the way the tools that wrote it meant:
// backslashes are separators, a leading ".\" is the model's folder, and a
// name that does not exist as written is looked for without regard to case
// and, failing that, by its last component in the model's folder. Returns
// the path found, or an empty string.
std::string findtexture(const std::string& name, const std::string& modeldir);

}  // namespace kmx::build

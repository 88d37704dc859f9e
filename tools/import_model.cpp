// import_model.cpp -- models from other tools, read by Assimp.
//
// The library does the reading, the triangulation of polygons (concave
// ones by ear clipping), the baking of node transforms and the removal of
// degenerate faces; here its scene becomes our per-material groups.
#include "tools/import_model.h"

#include "io/read.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/IOStream.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/ProgressHandler.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <sys/stat.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cstring>
#include <dirent.h>
#include <map>

namespace kmx::build {

namespace {

// Follows symbolic links, so a link to a regular file passes. A missing path, a folder, a pipe or
// a device gives false.
bool regularfile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Keeps the trailing slash, so callers can join a name on directly: "a/b/m.obj" gives "a/b/", and
// "m.obj" gives "", which stands for the current folder.
std::string dirof(const std::string& path) {
    size_t s = path.find_last_of('/');
    return s == std::string::npos ? std::string() : path.substr(0, s + 1);
}

// UTF-16 text (with its byte-order mark) as UTF-8; other data unchanged.
bool utf16toutf8(const std::vector<uint8_t>& in, std::string* out) {
    // On false, *out is left untouched and the caller keeps using its own bytes, as textof does.
    if (in.size() < 2) return false;
    bool le = in[0] == 0xFF && in[1] == 0xFE, be = in[0] == 0xFE && in[1] == 0xFF;
    if (!le && !be) return false;
    out->clear();
    auto unit = [&](size_t i) -> uint32_t {
        return le ? in[i] | (in[i + 1] << 8) : (in[i] << 8) | in[i + 1];
    };
    // Starting at 2 skips the byte-order mark, and the bound i + 1 drops an odd byte at the end.
    for (size_t i = 2; i + 1 < in.size(); i += 2) {
        uint32_t c = unit(i);
        // Two surrogate units make one code point beyond 0xFFFF. D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600, which is written below as F0 9F 98 80. The i + 3 bound ensures
        // the second unit is whole, and the extra i += 2 keeps it from being read again.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < in.size()) {
            uint32_t d = unit(i + 2);
            if (d >= 0xDC00 && d < 0xE000) c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00), i += 2;
        }
        if (c < 0x80) {
            out->push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (c >> 6)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (c >> 12)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (c >> 18)));
            out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

// The library's file access, with two changes: only regular files open (a
// pipe or a device named by a model would block or never end), and text
// saved as UTF-16 (as some Windows editors save OBJ and MTL files) reaches
// the parsers as UTF-8.
class Files : public Assimp::DefaultIOSystem {
public:
    bool Exists(const char* file) const override { return regularfile(file); }
    Assimp::IOStream* Open(const char* file, const char* mode) override {
        // This check has to come before fopen, because opening a pipe for reading can already
        // block.
        if (!regularfile(file)) return nullptr;
        if (std::strchr(mode, 'w')) return nullptr;
        FILE* f = std::fopen(file, "rb");
        if (!f) return nullptr;
        uint8_t head[2] = {0, 0};
        size_t n = std::fread(head, 1, 2, f);
        bool utf16 = n == 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF));
        // Without a UTF-16 mark the probe handle is closed and the base class opens the file
        // afresh, from its first byte.
        if (!utf16) {
            std::fclose(f);
            return Assimp::DefaultIOSystem::Open(file, mode);
        }
        // The two mark bytes have already been consumed from f, so they are put back at the front;
        // utf16toutf8 needs them to tell the byte order.
        std::vector<uint8_t> data(head, head + 2);
        uint8_t buf[65536];
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
        std::fclose(f);
        std::string text;
        utf16toutf8(data, &text);
        // The stream takes ownership of this array through the final true and frees it with
        // delete[], so it must come from new[]. The closing zero lies outside the length passed
        // on.
        auto* copy = new uint8_t[text.size() + 1];
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = 0;
        return new Assimp::MemoryIOStream(copy, text.size(), true);
    }
};

class Progress : public Assimp::ProgressHandler {
public:
    explicit Progress(const std::function<void(double)>& f) : f_(f) {}
    bool Update(float percentage) override {
        // The library passes a negative value when it doesn't know how far it is; those calls are
        // not forwarded. Returning true lets the import go on.
        if (f_ && percentage >= 0) f_(std::clamp(static_cast<double>(percentage), 0.0, 1.0));
        return true;
    }

private:
    std::function<void(double)> f_;
};

// Every corner its own vertex, with its face's normal.
void unshare(Mesh* m, std::vector<std::array<double, 2>>* uv) {
    Mesh out;
    std::vector<std::array<double, 2>> ouv;
    // The new arrays are built beside the old ones, since corners are still read through the old
    // indices until the last face. b is the first of a face's three new vertices: the third face
    // gets 6, 7, 8. Positions, normals and coordinates grow together, so uv must hold one entry
    // per old vertex on entry.
    for (const Tri& t : m->tris) {
        Vec3 n = facenormal(*m, t);
        int b = static_cast<int>(out.pos.size());
        for (int v : {t.a, t.b, t.c}) {
            out.pos.push_back(m->pos[v]);
            out.normals.push_back(n);
            ouv.push_back((*uv)[v]);
        }
        out.tris.push_back({b, b + 1, b + 2});
    }
    *m = std::move(out);
    *uv = std::move(ouv);
}

// The finite test comes first because std::clamp would pass a NaN through. An infinite value also
// becomes 0, not 1.
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which bytes above 127 would be where char is signed.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The entry of dir whose name equals name but for case, or "".
std::string caseless(const std::string& dir, const std::string& name) {
    // An empty dir means the current folder, matching what dirof returns for a bare file name. If
    // several entries differ only by case, the first one the folder listing yields wins.
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string want = lower(name), found;
    while (dirent* e = ::readdir(d))
        if (lower(e->d_name) == want) {
            // Copied into a string here because the entry's storage belongs to d and is gone after
            // closedir.
            found = e->d_name;
            break;
        }
    ::closedir(d);
    return found;
}

// The words after a keyword at the start of each line, e.g. every name a
// file gives with "usemtl" (names may hold blanks; a comment ends them).
std::vector<std::string> statements(const std::string& text, const std::string& key) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        size_t b = text.find_first_not_of(" \t", at);
        // The blank required after the key keeps "usemtl" from matching a longer word. For "usemtl
        // red wood # old", v lands on "red", e on the '#', and trimming leaves "red wood". The
        // same trimming removes the carriage return of a Windows line ending. A key with nothing
        // after it puts v at or past e, so nothing is added.
        if (b < end && text.compare(b, key.size(), key) == 0 && b + key.size() < end &&
            (text[b + key.size()] == ' ' || text[b + key.size()] == '\t')) {
            size_t v = text.find_first_not_of(" \t", b + key.size());
            size_t e = std::min(end, text.find('#', v));
            while (e > v && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
            if (v < e) out.push_back(text.substr(v, e - v));
        }
        at = end + 1;
    }
    return out;
}

// An unreadable file gives empty text, which the callers treat as a file without statements.
std::string textof(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!io::read_file(path, &bytes)) return {};
    std::string text;
    if (utf16toutf8(bytes, &text)) return text;
    return std::string(bytes.begin(), bytes.end());
}

// An OBJ file's usemtl naming a material no material library defines: the
// importer draws those faces in its default material without a word.
void undefinedmaterials(const std::string& path, const std::string& dir, const ImportOptions& opt) {
    // Compares names in the text itself, as the imported scene no longer tells which were
    // undefined. The rest of an mtllib line counts as one file name, blanks included. A library
    // that can't be found is skipped, so the materials it would define are reported too, each name
    // once.
    if (!opt.warn) return;
    std::string text = textof(path);
    std::vector<std::string> defined;
    for (const std::string& lib : statements(text, "mtllib")) {
        std::string file = findtexture(lib, dir);
        if (file.empty()) continue;
        for (const std::string& n : statements(textof(file), "newmtl")) defined.push_back(n);
    }
    std::vector<std::string> told;
    for (const std::string& used : statements(text, "usemtl"))
        if (std::find(defined.begin(), defined.end(), used) == defined.end() &&
            std::find(told.begin(), told.end(), used) == told.end()) {
            told.push_back(used);
            opt.warn(path + ": material '" + used + "' is not defined; drawn in the default material");
        }
}

}  // namespace

// Tries the path as written, then its bare file name beside the model, which helps with paths from
// another machine. With modeldir "m/", "tex\Wood.png" is tried as "m/tex/Wood.png" and then
// "m/Wood.png". modeldir must be empty or end in a slash. Returns "" when nothing matches.
std::string findtexture(const std::string& written, const std::string& modeldir) {
    std::string name = written;
    std::replace(name.begin(), name.end(), '\\', '/');
    while (name.rfind("./", 0) == 0) name.erase(0, 2);
    if (name.empty()) return {};
    std::vector<std::string> tries;
    if (name[0] == '/') tries.push_back(name);
    else tries.push_back(modeldir + name);
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) tries.push_back(modeldir + name.substr(slash + 1));
    // Both candidates are tested exactly before either is tested without case, so an exact match
    // always wins.
    for (const std::string& t : tries)
        if (regularfile(t)) return t;
    // Case-insensitively, folder by folder from the model's.
    for (const std::string& t : tries) {
        std::string base = t[0] == '/' ? "/" : "";
        std::string at = base;
        size_t i = base.size();
        bool ok = true;
        // at collects the names as they are on disk. For "m/Tex/wood.png" it may grow as "m/",
        // "m/tex/", "m/tex/Wood.PNG". A part that already exists as spelled is kept and its folder
        // isn't listed; the first part with no match ends the walk. Empty parts and "." are
        // skipped.
        while (ok && i < t.size()) {
            size_t j = t.find('/', i);
            std::string part = t.substr(i, j == std::string::npos ? std::string::npos : j - i);
            i = j == std::string::npos ? t.size() : j + 1;
            if (part.empty() || part == ".") continue;
            std::string hit = regularfile(at + part) || (j != std::string::npos && ::access((at + part).c_str(), X_OK) == 0)
                                  ? part
                                  : caseless(at, part);
            if (hit.empty()) ok = false;
            at += hit + (j == std::string::npos ? "" : "/");
        }
        if (ok && regularfile(at)) return at;
    }
    return {};
}

// Judges by the extension alone and never opens the file. A dot followed by a slash belongs to a
// folder, so "v1.2/model" has no extension.
bool importable(const std::string& path) {
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    Assimp::Importer imp;
    return imp.IsExtensionSupported(path.substr(dot));
}

std::string importextensions() {
    Assimp::Importer imp;
    std::string s;
    imp.GetExtensionList(s);
    return s;
}

namespace {

// A file system with no files, for models read from memory.
class NoFiles : public Assimp::DefaultIOSystem {
public:
    bool Exists(const char*) const override { return false; }
    Assimp::IOStream* Open(const char*, const char*) override { return nullptr; }
};

// The library's scene, read and prepared; path names the data in messages.
const aiScene* readscene(Assimp::Importer& imp, const std::string& path, const uint8_t* data, size_t size,
                         const std::string& hint, const ImportOptions& opt) {
    // The importer takes ownership of the handler. It also owns the scene returned below, so the
    // caller's imp must outlive every use of that pointer.
    imp.SetProgressHandler(new Progress(opt.progress));
    // Points and lines have no surface to draw.
    imp.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    // Removes degenerate faces outright; by default the library would turn them into lines or
    // points.
    imp.SetPropertyBool(AI_CONFIG_PP_FD_REMOVE, true);
    // Pre-transforming flattens the node tree, which lets convert walk the mesh list alone.
    // Sorting by primitive type splits mixed meshes, so points and lines can be dropped whole. No
    // normals are generated: a mesh without them stays faceted.
    const unsigned flags = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_PreTransformVertices |
                           aiProcess_SortByPType | aiProcess_FindDegenerates | aiProcess_FindInvalidData |
                           aiProcess_GenUVCoords | aiProcess_TransformUVCoords | aiProcess_ValidateDataStructure;
    const aiScene* sc = data ? imp.ReadFileFromMemory(data, size, flags, hint.c_str()) : imp.ReadFile(path, flags);
    if (!sc) {
        // The library's message is trimmed and put on one line, to fit behind the path.
        std::string why = imp.GetErrorString();
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) why.pop_back();
        for (char& c : why)
            if (c == '\n' || c == '\r') c = ' ';
        throw BuildError(path + ": " + (why.empty() ? "not a model the importer reads" : why));
    }
    if (sc->mFlags & AI_SCENE_FLAGS_INCOMPLETE) throw BuildError(path + ": the file holds no complete model");
    return sc;
}

ObjModel convert(const aiScene* sc, const std::string& path, const std::string& dir, const ImportOptions& opt);

}  // namespace

// The checks up front give a precise reason for a missing file, a folder or a device. convert
// copies what it needs, so the result stays valid after imp and its scene are destroyed on return.
ObjModel importmodel(const std::string& path, const ImportOptions& opt) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) throw BuildError(path + ": cannot read (" + std::strerror(errno) + ")");
    if (S_ISDIR(st.st_mode)) throw BuildError(path + ": is a folder, not a file");
    if (!S_ISREG(st.st_mode)) throw BuildError(path + ": is not a regular file");
    Assimp::Importer imp;
    imp.SetIOHandler(new Files);
    const aiScene* sc = readscene(imp, path, nullptr, 0, "", opt);
    const std::string dir = dirof(path);
    if (lower(path).size() > 4 && lower(path).compare(path.size() - 4, 4, ".obj") == 0) undefinedmaterials(path, dir, opt);
    return convert(sc, path, dir, opt);
}

ObjModel importmemory(const uint8_t* data, size_t size, const std::string& hint, const std::string& name,
                      const ImportOptions& opt) {
    Assimp::Importer imp;
    imp.SetIOHandler(new NoFiles);
    // An empty dir would mean the current folder, so relative texture names are given one that
    // isn't meant to exist.
    return convert(readscene(imp, name, data, size, hint, opt), name, "/nonexistent-kmx-import/", opt);
}

namespace {

ObjModel convert(const aiScene* sc, const std::string& path, const std::string& dir, const ImportOptions& opt) {
    ObjModel model;
    // Materials: colours, highlight, opacity and the diffuse texture.
    std::map<std::string, std::shared_ptr<const Image>> images;
    for (unsigned i = 0; i < sc->mNumMaterials; ++i) {
        const aiMaterial* m = sc->mMaterials[i];
        ObjMaterial om;
        aiString nm;
        om.name = m->Get(AI_MATKEY_NAME, nm) == AI_SUCCESS ? std::string(nm.C_Str()) : "";
        if (om.name.empty()) om.name = "material" + std::to_string(i);
        aiColor4D c;
        // The base colour wins over the diffuse one, which is asked for only if the first is
        // absent.
        if (m->Get(AI_MATKEY_BASE_COLOR, c) == AI_SUCCESS || m->Get(AI_MATKEY_COLOR_DIFFUSE, c) == AI_SUCCESS)
            om.kd[0] = clamp01(c.r), om.kd[1] = clamp01(c.g), om.kd[2] = clamp01(c.b);
        if (m->Get(AI_MATKEY_COLOR_SPECULAR, c) == AI_SUCCESS)
            om.ks[0] = clamp01(c.r), om.ks[1] = clamp01(c.g), om.ks[2] = clamp01(c.b);
        float f;
        if (m->Get(AI_MATKEY_SHININESS, f) == AI_SUCCESS && std::isfinite(f)) om.ns = std::max(0.0f, f);
        if (m->Get(AI_MATKEY_OPACITY, f) == AI_SUCCESS && std::isfinite(f)) om.d = clamp01(f);
        // A fully transparent surface is a file that never set opacity
        // (some exporters write 0): drawn opaque, as viewers show it.
        if (om.d <= 0) om.d = 1;
        aiString tex;
        bool has = m->GetTexture(aiTextureType_DIFFUSE, 0, &tex) == AI_SUCCESS ||
                   m->GetTexture(aiTextureType_BASE_COLOR, 0, &tex) == AI_SUCCESS;
        if (has && tex.length > 0 && opt.textures) {
            std::string name = tex.C_Str();
            om.map_kd = name;
            // Keyed by the name as written: materials naming the same texture share one decoded
            // image.
            auto it = images.find(name);
            if (it != images.end()) {
                om.image = it->second;
            } else {
                Image img;
                if (const aiTexture* et = sc->GetEmbeddedTexture(name.c_str())) {
                    std::string what = path + " (embedded texture " + name + ")";
                    // Height 0 marks a compressed image file held in memory, with mWidth its size
                    // in bytes. Otherwise the data is plain texels, whose alpha is dropped.
                    if (et->mHeight == 0) {
                        img = decodeimage(reinterpret_cast<const uint8_t*>(et->pcData), et->mWidth, what);
                    } else {
                        img.w = static_cast<int>(et->mWidth), img.h = static_cast<int>(et->mHeight);
                        img.rgb.resize(static_cast<size_t>(img.w) * img.h * 3);
                        for (size_t p = 0; p < static_cast<size_t>(img.w) * img.h; ++p) {
                            const aiTexel& t = et->pcData[p];
                            img.rgb[3 * p] = t.r, img.rgb[3 * p + 1] = t.g, img.rgb[3 * p + 2] = t.b;
                        }
                    }
                } else {
                    std::string file = findtexture(name, dir);
                    if (file.empty()) throw BuildError(path + ": texture '" + name + "' of material '" + om.name +
                                                      "' not found (--no-textures builds without textures)");
                    img = readimage(file);
                }
                om.image = images[name] = std::make_shared<const Image>(std::move(img));
            }
        }
        model.materials.push_back(std::move(om));
    }

    // One group per material, in material order; meshes of one material
    // join (the library has already baked each node's transform into them).
    std::vector<int> groupof(sc->mNumMaterials, -1);
    // groupof turns a material index into a group index, -1 until a mesh first needs it.
    for (unsigned mi = 0; mi < sc->mNumMeshes; ++mi) {
        const aiMesh* am = sc->mMeshes[mi];
        if (!(am->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) || am->mNumFaces == 0) continue;
        // An index out of range falls back to material 0. If the scene has no materials at all,
        // the next line adds the one slot that index needs.
        unsigned mat = am->mMaterialIndex < sc->mNumMaterials ? am->mMaterialIndex : 0;
        if (groupof.empty()) groupof.push_back(-1);
        if (groupof[mat] < 0) {
            groupof[mat] = static_cast<int>(model.groups.size());
            model.groups.push_back({});
            model.groups.back().material = mat < model.materials.size() ? model.materials[mat].name : "";
        }
        ObjGroup& g = model.groups[groupof[mat]];
        Mesh part;
        bool uv = am->HasTextureCoords(0);
        std::vector<std::array<double, 2>> uvs;
        for (unsigned v = 0; v < am->mNumVertices; ++v) {
            const aiVector3D& p = am->mVertices[v];
            part.pos.push_back({p.x, p.y, p.z});
            if (am->HasNormals()) {
                const aiVector3D& n = am->mNormals[v];
                Vec3 nn = normalized({n.x, n.y, n.z});
                // A normal the file leaves zero or broken: the face decides.
                part.normals.push_back(nn);
            }
            // A mesh without coordinates still gets one pair per vertex, because uv is indexed by
            // vertex number.
            if (uv) uvs.push_back({am->mTextureCoords[0][v].x, am->mTextureCoords[0][v].y});
            else uvs.push_back({0, 0});
        }
        for (unsigned fi = 0; fi < am->mNumFaces; ++fi) {
            const aiFace& f = am->mFaces[fi];
            if (f.mNumIndices != 3) continue;
            part.tris.push_back({static_cast<int>(f.mIndices[0]), static_cast<int>(f.mIndices[1]),
                                 static_cast<int>(f.mIndices[2])});
        }
        for (const Vec3& p : part.pos)
            if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)))
                throw BuildError(path + ": a point with a coordinate that is not a finite number");
        // A normal the file leaves zero takes the faces' own.
        if (part.smooth()) {
            Mesh fixed = part;
            fixed.computenormals();
            // Usable normals have length 1, so 0.5 separates them from zero ones. The negated test
            // also catches a NaN length, which a plain "<= 0.5" would miss.
            for (size_t v = 0; v < part.normals.size(); ++v)
                if (!(length(part.normals[v]) > 0.5)) part.normals[v] = fixed.normals[v];
        }
        // Mixed meshes of one material: the faceted one gets corners of its
        // own carrying its face normals, so both shade as made.
        if (!g.mesh.tris.empty() && g.mesh.smooth() != part.smooth()) {
            // The two differ here, so just one of them is rewritten. A faceted cube with 8 shared
            // vertices and 12 triangles comes out with 36 vertices.
            if (!g.mesh.smooth()) unshare(&g.mesh, &g.uv);
            if (!part.smooth()) unshare(&part, &uvs);
        }
        // Positions and coordinates are appended in the same order, and only after any unsharing,
        // to keep them in step.
        g.mesh.append(part);
        g.uv.insert(g.uv.end(), uvs.begin(), uvs.end());
    }
    // Done after the loop, since erasing earlier would shift the indices groupof holds.
    std::erase_if(model.groups, [](const ObjGroup& g) { return g.mesh.tris.empty(); });
    if (model.groups.empty()) throw BuildError(path + ": no faces");
    return model;
}

}  // namespace

}  // namespace kmx::build

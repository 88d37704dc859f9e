// import_model_none.cpp -- the Windows build of kmx has no Assimp (Debian
// ships it for Linux only): scene sources and OBJ models build as
// everywhere, other tools' models are refused with the reason.
#include <filesystem>

#include "tools/import_model.h"

namespace kmx::build {

bool importable(const std::string&) { return false; }

std::string importextensions() { return ""; }

ObjModel importmodel(const std::string& path, const ImportOptions&) {
    throw BuildError(path + ": models of other tools are read by the Linux kmx only");
}

std::string findtexture(const std::string& name, const std::string& modeldir) {
    // Names are not case-sensitive here: as written, else by the last
    // component in the model's folder.
    std::string n = name;
    for (char& c : n)
        if (c == '\\') c = '/';
    while (n.rfind("./", 0) == 0) n.erase(0, 2);
    if (n.empty()) return {};
    std::error_code ec;
    const bool absolute = n[0] == '/' || (n.size() > 1 && n[1] == ':');
    const std::string first = absolute ? n : modeldir + n;
    if (std::filesystem::is_regular_file(first, ec)) return first;
    const size_t slash = n.find_last_of('/');
    if (slash != std::string::npos && std::filesystem::is_regular_file(modeldir + n.substr(slash + 1), ec))
        return modeldir + n.substr(slash + 1);
    return {};
}

}  // namespace kmx::build

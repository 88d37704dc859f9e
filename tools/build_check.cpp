// build_check.cpp -- what kmx build checks before it reports success: the
// records within the limits of the format and of the reader, and the file
// as written read back by the reader the saver uses.
#include <algorithm>
#include <string>

#include "render/list/list.h"
#include "scene/model.h"
#include "scene/reader.h"
#include "scene/report.h"
#include "scene/settings.h"
#include "tools/build_order.h"
#include "tools/build_scene.h"

namespace kmx::build {

namespace {

std::vector<std::string> boxes;
void keepbox(const char* text, const char* caption) { boxes.push_back(std::string(caption) + ": " + text); }
void keeprunning(int) {}

}  // namespace

std::string checklimits(const SceneWriter& w) {
    // Numbers and counts are 16-bit in the file, and the reader's paged
    // arrays hold indices up to 32767: beyond that a count would wrap or the
    // reader refuse the file.
    constexpr size_t kMax = 32767;
    size_t geoms = 0, textures = 0, maps = 0;
    for (const SceneRecord& r : w.records) {
        if (auto* g = std::get_if<GeometryRecord>(&r)) {
            ++geoms;
            size_t maxpoints = g->tag == 0 ? kMaxPointsSmooth : kMaxPointsFaceted;
            if (g->points.size() > maxpoints)
                return "geometry '" + g->name + "' has " + std::to_string(g->points.size()) +
                       " points; one holds at most " + std::to_string(maxpoints);
            if (g->triangles.size() > kMax)
                return "geometry '" + g->name + "' has " + std::to_string(g->triangles.size()) +
                       " triangles; one holds at most 32767";
            for (const auto& t : g->ddh)
                if (t.size() > kMax) return "geometry '" + g->name + "' has a view order longer than 32767";
        } else if (std::get_if<TextureRecord>(&r)) {
            ++textures;
        } else if (auto* m = std::get_if<MapRecord>(&r)) {
            ++maps;
            if (m->ext_name.size() > 64) return "map name '" + m->ext_name + "' is longer than 64 characters";
        } else if (auto* in = std::get_if<InstanceRecord>(&r)) {
            if (in->geoms.size() > kMax) return "an instance lists more than 32767 geometries";
        }
    }
    if (textures > kMax + 1)
        return std::to_string(textures) + " materials; a scene holds at most 32768 (merge materials in the modelling tool)";
    if (geoms > kMax + 1) return std::to_string(geoms) + " geometries; a scene holds at most 32768";
    if (maps > kMax + 1) return std::to_string(maps) + " maps; a scene holds at most 32768";
    if (w.records.size() > kMax + 1)
        return std::to_string(w.records.size()) +
               " records (geometries, materials, maps); a scene holds at most 32768 (merge materials in the "
               "modelling tool)";
    return {};
}

std::string readback(const SceneWriter& w, const std::string& path, const std::string& dir,
                     const std::vector<std::string>& written, const std::function<void(const std::string&)>& warn) {
    const std::string oldopen = openpath, oldmaps = mapsdir, oldbg = sbackgroundbmp;
    openpath = dir;
    mapsdir = dir.empty() ? "." : dir;
    // Reflective materials want the saver's background bitmap, which is a
    // setting of the saver, not of the scene.
    sbackgroundbmp.clear();
    boxes.clear();
    auto box = kmx_message_box;
    auto fatal = kmx_fatal_exit;
    kmx_message_box = keepbox;
    kmx_fatal_exit = keeprunning;
    deletefilestruct();
    deleterenlstruct();
    int r = readfile(path.c_str());
    std::string why;
    if (r == kReadOk && file_no_obj != static_cast<int>(w.records.size()))
        why = std::to_string(file_no_obj) + " records read of " + std::to_string(w.records.size()) + " written";
    else if (r == kReadMapMissing) {
        std::string missing;
        for (const std::string& b : boxes)
            if (b.rfind("Map Not Found(2): File ", 0) == 0) missing = b.substr(23, b.size() - 23 - 10);
        if (std::find(written.begin(), written.end(), missing) != written.end() || missing.empty()) {
            why = readerrorline();
        } else {
            // A map of the scene source that is not beside the scene: the
            // saver looks in its maps folder too. The rest is still checked.
            if (warn) warn("map '" + missing + "' is not beside the scene; the saver looks for it in its maps folder");
            SceneWriter rest = w;
            std::erase_if(rest.records, [](const SceneRecord& x) { return std::holds_alternative<MapRecord>(x); });
            std::vector<uint8_t> b = rest.bytes();
            deletefilestruct();
            deleterenlstruct();
            if (readmemory(b.data(), b.size(), path.c_str()) != kReadOk) why = readerrorline();
        }
    } else if (r != kReadOk) {
        why = readerrorline();
    }
    deletefilestruct();
    deleterenlstruct();
    kmx_message_box = box;
    kmx_fatal_exit = fatal;
    openpath = oldopen, mapsdir = oldmaps, sbackgroundbmp = oldbg;
    return why;
}

}  // namespace kmx::build

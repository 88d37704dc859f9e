// kmx info SCENE.kmx: what a scene file holds, record by record.
//
// The scene is read by the real reader, maps searched for as a scene switch
// does (the scene's folder first). A file the reader rejects, or a map found
// nowhere, is one line on stderr and exit status 1.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scene/model.h"
#include "scene/reader.h"
#include "scene/report.h"
#include "scene/settings.h"
#include "tools/kmx.h"

namespace kmx {

namespace {

// Messages are kept: on failure the reader's error line says it all, on
// success they become notes (a reflective material without a background).
std::vector<std::string> messages;
// Called for messages raised while readfile runs. When sbackgroundbmp is empty, a "Map Not Found"
// message is replaced by the note on reflection; with a name set it keeps the usual "caption:
// text" form, as do the other captions.
void keep_box(const char* text, const char* caption) {
    if (sbackgroundbmp.empty() && std::string(caption) == "Map Not Found")
        messages.push_back("a reflective material needs the background bitmap, which kmx info does not "
                           "load; its reflection is shown as 0");
    else
        messages.push_back(std::string(caption) + ": " + text);
}
// Returns instead of ending the process, so control goes back to the reader and kmx_info can test
// its result.
void keep_running(int) {}

// Values other than 0, 1 and 2 read as cylindrical, so 3 and 7 print alike.
const char* maptypename(int t) {
    return t == 0 ? "untextured" : t == 1 ? "planar" : t == 2 ? "spherical" : "cylindrical";
}

// Reads t.geometry, so the record must be of type kObjGeometryV or kObjGeometryF; the switch in
// kmx_info sees to that.
void printgeometry(const mem_object_header_s* o) {
    const mem_geometry_s& g = o->t.geometry;
    // The range starts from the first entry, not from 0, so that the low end is a count that
    // occurs: 4, 9, 6 prints as 4..9.
    int lo = g.no_ddh[0], hi = g.no_ddh[0];
    for (int n : g.no_ddh) lo = n < lo ? n : lo, hi = n > hi ? n : hi;
    std::printf("geometry %d \"%s\" (%s normals): %d points, %d triangles\n", g.geom_no, g.name,
                o->type == kObjGeometryV ? "vertex" : "face", g.no_points, g.no_triangles);
    std::printf("      bounds (%g, %g, %g) - (%g, %g, %g), texture %d, class %d, view orders of %d..%d\n",
                g.xmin, g.ymin, g.zmin, g.xmax, g.ymax, g.zmax, g.texture, g.rend_mode, lo, hi);
}

void printinstance(const mem_object_header_s* o) {
    const mem_geom_instance_s& g = o->t.geom_instance;
    std::printf("instance %d \"%s\" (%s), class %d: geometries", g.inst_no, g.name,
                o->type == kObjInstance ? "drawn" : "child", g.rend_mode);
    for (int k = 0; k < g.no_geom; k++) std::printf(" %d", pa_get<geom_instance_s>(g.geoms, k)->geom_no);
    // An instance without children ends its line after the geometries.
    if (g.no_instance) {
        std::printf("; children");
        for (int k = 0; k < g.no_instance; k++)
            std::printf(" %d", pa_get<inst_instance_s>(g.instances, k)->inst_no);
    }
    std::printf("\n");
}

void printtexture(const mem_object_header_s* o) {
    const mem_texture_s& t = o->t.texture;
    std::printf("texture %d \"%s\": colour (%d, %d, %d), ambient >> %d, diffuse >> %d\n", t.texture_no,
                t.name, t.color.red, t.color.green, t.color.blue, t.ambient, t.diffuse);
    std::printf("      brilliance %g, highlight %g, highlights %g, trans %g, trans_th %g, opacity %g, "
                "reflection %g\n",
                t.brilliance, t.highlight, t.highlights, t.trans, t.trans_th, t.opacity, t.reflection);
    // Type 0 has no map, so its placement fields are left out.
    if (t.map_type)
        std::printf("      %s map %d, x_freq %d, y_freq %d, at (%g, %g, %g), scale (%g, %g, %g), "
                    "angles (%g, %g, %g)\n",
                    maptypename(t.map_type), t.map_no, t.x_freq, t.y_freq, t.x, t.y, t.z, t.xscale,
                    t.yscale, t.zscale, t.izro, t.xrot, t.zrot);
}

}  // namespace

// Returns 0 after help or a full listing, 1 when the scene cannot be read and 2 on wrong usage.
// argv[0] is the sub-command's name, so argc is 2 when one argument follows it.
int kmx_info(int argc, char** argv) {
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::printf("usage: kmx info SCENE.kmx\n\n"
                    "Reads a scene as the saver does and lists its records, the camera, the light\n"
                    "and the background; a malformed file is named with the offset and the fault.\n");
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: kmx info SCENE.kmx\n");
        return 2;
    }
    const std::string file = argv[1];
    size_t slash = file.find_last_of('/');
    // The folder keeps its slash: "scenes/a.kmx" gives "scenes/", and plain "a.kmx" gives an empty
    // openpath and "." for mapsdir. Both must be set before readfile, which looks for maps.
    openpath = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    mapsdir = openpath.empty() ? std::string(".") : openpath;   // as kmx render without --maps
    // The list outlives a call, so notes of an earlier scene are dropped first.
    messages.clear();
    kmx_message_box = keep_box;
    kmx_fatal_exit = keep_running;
    int r = readfile(file.c_str());
    // The default handlers go back before the result is tested, so that the failure return leaves
    // them in place too.
    kmx_message_box = kmx_default_message_box;
    kmx_fatal_exit = kmx_default_fatal_exit;
    // Nothing has gone to stdout yet, so a failed read leaves no partial listing; the collected
    // messages are not printed.
    if (r != kReadOk) {
        std::fprintf(stderr, "%s\n", readerrorline().c_str());
        return 1;
    }
    std::printf("%s: %d records\n", file.c_str(), file_no_obj);
    for (int i = 0; i < file_no_obj; i++) {
        const auto* o = pa_get<mem_object_header_s>(&objs, i);
        std::printf("%4d  ", i);
        switch (o->type) {
        case kObjGeometryV:
        case kObjGeometryF: printgeometry(o); break;
        case kObjInstance:
        case kObjChildInstance: printinstance(o); break;
        // The braces end the scope of m; without them the later case labels would jump past its
        // initialisation, which C++ rejects.
        case kObjMap: {
            const mem_map_s& m = o->t.map;
            std::printf("map %d \"%s\": %d x %d\n", m.map_no, m.ext_name, m.pdibmap->biWidth,
                        m.pdibmap->biHeight);
            break;
        }
        case kObjTexture: printtexture(o); break;
        case kObjCamera: std::printf("camera\n"); break;
        case kObjLight: std::printf("light\n"); break;
        case kObjScene: std::printf("scene settings\n"); break;
        case kObjComment:
            std::printf("comment on record %d: \"%s\"\n", o->t.comment.obj_no, o->t.comment.comment_line);
            break;
        // The index is already printed without a newline, so a type with no case of its own still
        // has to finish the line.
        default: std::printf("record of type %d\n", o->type); break;
        }
    }
    for (const std::string& n : readnotes()) std::printf("note: %s\n", n.c_str());
    for (const std::string& m : messages) std::printf("note: %s\n", m.c_str());
    std::printf("camera: eye (%g, %g, %g), target (%g, %g, %g), focal length %g\n", camx, camy, camz,
                tarx, tary, tarz, focl);
    // The temporary string made for walk mode lives until the printf call has ended, so its
    // c_str() stays valid there.
    std::printf("        rates: rotate %g, pan %g, zoom %g; %s\n", CamRotRate, CamPanRate, CamZoomRate,
                movem ? ("walk mode at height " + std::to_string(CamFHeight)).c_str() : "orbit mode");
    std::printf("light: altitude %g, azimuth %g\n", ltal, ltaz);
    // Only 2 means a bitmap; other values print the colour.
    if (sbackground == 2)
        std::printf("background: bitmap panorama (the bitmap comes from the settings)\n");
    else
        std::printf("background: solid colour (%u, %u, %u)\n", bgred, bggreen, bgblue);
    // Comes after the last use of objs and of the records reached through it.
    deletefilestruct();
    return 0;
}

}  // namespace kmx

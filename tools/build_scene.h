// build_scene.h -- what kmx build compiles: a scene described in our text
// scene source (see docs/scene-source.md) or made from a Wavefront OBJ, and
// its compilation into scene-file records.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scene/writer.h"
#include "tools/build_mesh.h"

namespace kmx::build {

inline constexpr double kDeg = M_PI / 180.0;   // the source gives angles in degrees

struct MapDef {
    std::string name;       // name in the source
    std::string file;       // ext_name written to the scene file
    int line = 0;
};

// A material: every field of the texture record, in the source's units
// (placement angles in degrees).
struct MaterialDef {
    std::string name;
    int line = 0;
    TextureRecord rec;      // the fields as they will be written, angles in radians
    std::string map;        // map name, empty for none
};

struct MeshDef {
    std::string name;
    int line = 0;
    std::string kind;       // sphere, torus, box, heart, text, obj
    double a = 1, b = 0.25, c = 1;  // sizes by kind
    int seg1 = 0, seg2 = 0;          // tessellation; 0 = the kind's default
    std::string text;       // text string, or obj file name
    double depth = 0.25;    // text extrusion
    char up = 'z';          // obj: which axis of the file is up
    std::string material;   // empty: the default, or the OBJ's own
    int shading = -1;       // -1 the kind's default, 0 faceted, 1 smooth
    Placement place;
    int rend_mode = 0;
    std::string join;       // an earlier mesh whose geometry this one joins
};

struct InstanceDef {
    std::string name;
    int line = 0;
    std::vector<std::string> meshes;
    int rend_mode = 0;
};

struct SceneDef {
    std::string file;                 // source path, for messages
    std::string dir;                  // where relative mesh files are found
    std::string title;
    int background_type = 0;
    int bg[3] = {0, 0, 0};
    std::optional<CameraRecord> camera;   // absent: framed automatically
    double cam_azimuth = -60, cam_elevation = 25, cam_fill = 1.0;  // auto framing (degrees)
    float rotate_rate = 0, pan_rate = 0, zoom_rate = 0, fixed_height = 1.7f;
    bool walk = false;
    float focal = 1.93f;
    std::optional<LightRecord> light;     // absent: from above-front of the camera
    std::vector<MapDef> maps;
    std::vector<MaterialDef> materials;
    std::vector<MeshDef> meshes;
    std::vector<InstanceDef> instances;
};

// Parses scene-source text; BuildError "file:line: reason" on any fault.
SceneDef parsesource(const std::string& text, const std::string& file);

// Options of the OBJ path (the command line's overrides).
struct ObjOptions {
    char up = 'y';
    int shading = -1;                 // -1: smooth when the file has normals
    std::optional<std::array<int, 3>> color;    // overrides the MTL colours
    std::optional<std::array<int, 3>> background;
    bool panorama = false;
    std::optional<Vec3> eye, target;
    std::optional<std::pair<double, double>> light;   // altitude, azimuth, degrees
    float rotate_rate = 1.0f;
    std::string title;
};
SceneDef scenefromobj(const std::string& path, const ObjOptions& opt);

// The material of meshes that name none and carry no OBJ material.
TextureRecord defaultmaterial();

struct CompileOptions {
    bool progress = true;             // progress lines for large meshes
    int progress_min = 20000;         // triangles from which progress is shown
    int maxtriangles = -1, maxpoints = -1;   // -1: the format's limits (tests lower them)
    bool textures = true;             // models' textures become maps
    // The maps made from models' textures: file name (as the map records
    // name it) and the BMP file's bytes, to be written beside the scene.
    // Null: models' textures are left out.
    std::vector<std::pair<std::string, std::vector<uint8_t>>>* mapfiles = nullptr;
    // Progress of the long stages ("reading", "ordering"), 0..1 each.
    std::function<void(const std::string& stage, double)> onprogress = {};
    // Warnings for the user (a material a model names but lacks).
    std::function<void(const std::string&)> warn = {};
};
// Builds every mesh, orders it and lays out the records.
SceneWriter compilescene(const SceneDef& s, const CompileOptions& opt = {});

// Empty when every record is within the format's and the reader's limits;
// otherwise why not, in one line.
std::string checklimits(const SceneWriter& w);
// Reads the scene file at path (written from w) back with the saver's
// reader, its maps searched for in dir. Empty when it reads whole; else
// the reader's reason. A map not found that is not one of written (the
// maps this build made) is only warned about: the saver also looks in its
// maps folder.
std::string readback(const SceneWriter& w, const std::string& path, const std::string& dir,
                     const std::vector<std::string>& written, const std::function<void(const std::string&)>& warn);

// Bitmaps for the distribution: procedural 24-bit BMP files.
struct BitmapRecipe {
    std::string kind;                 // landscape, checker, bricks, marble, wood, planet
    int width = 256, height = 256;
};
bool bitmapkind(const std::string& kind);
// BGR rows, bottom row first, as a complete BMP file.
std::vector<uint8_t> genbitmap(const BitmapRecipe& recipe);
// A 24-bit BMP file of w x h pixels from RGB rows, bottom row first.
std::vector<uint8_t> bmpfile(int w, int h, const std::vector<uint8_t>& rgbbottomfirst);

}  // namespace kmx::build

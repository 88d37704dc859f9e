// writer.h -- builds scene files byte by byte.
//
// The one writer of the .kmx format: the scene compiler, the tests and the
// fixtures all go through it, so the layout lives here and in the reader
// only. A SceneWriter is a list of records in file order; bytes() lays them
// out packed little-endian exactly as the reader expects, with the 24-byte
// header first. Nothing is validated here on purpose: tests build damaged
// files with it (a triangle naming a missing point, a count past the
// limits, an unknown tag through RawRecord, a header count that does not
// match through no_obj_override).
//
// Text fields are cut to their width less one and NUL-padded. Counts and
// numbers are written as u16 (values are cut to 16 bits); lists are written
// with their own lengths.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kmx {

// A point of a geometry. Tag 0 writes all six floats, tag 1 only x, y, z.
struct ScenePoint {
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 0, nz = 0;       // vertex normal (tag 0 only)
    bool operator==(const ScenePoint&) const = default;
};

// A triangle. Tag 1 writes the face normal after the corners (18 bytes),
// tag 0 only the corners (6 bytes).
struct SceneTriangle {
    int pt1 = 0, pt2 = 0, pt3 = 0;      // point numbers
    float nx = 0, ny = 0, nz = 0;       // face normal (tag 1 only)
    bool operator==(const SceneTriangle&) const = default;
};

// Tags 0 (vertex normals) and 1 (face normals): 66-byte fixed part, points,
// triangles, then exactly 32 view-order tables.
struct GeometryRecord {
    int tag = 1;                        // 0 or 1
    std::string name;                   // at most 31 characters kept
    int geom_no = 0;
    float xmin = 0, ymin = 0, zmin = 0, xmax = 0, ymax = 0, zmax = 0;
    int texture = 0;                    // texture number of the material
    int ddh_size = 32;                  // stored, not interpreted
    int rend_mode = 0;                  // 0: the instance's class
    std::vector<ScenePoint> points;
    std::vector<SceneTriangle> triangles;
    std::array<std::vector<int>, 32> ddh;   // triangle numbers per view direction
    // Sets the six bounds from the points (all 0 when there are none).
    void computebounds();
    // Fills every view-order table with 0..n-1 (a convex shape drawn in any order).
    void identityorders();
    bool operator==(const GeometryRecord&) const = default;
};

// Tags 10 (drawn) and 20 (child, stored only): 89-byte fixed part and two lists.
struct InstanceRecord {
    int tag = 10;                       // 10 or 20
    std::string name;
    int inst_no = 0;
    float xscale = 1, yscale = 1, zscale = 1, izro = 0, xrot = 0, zrot = 0;
    float x = 0, y = 0, z = 0, binsx = 0, binsy = 0, binsz = 0;
    int texture = 0;                    // stored, not interpreted
    int rend_mode = 0;                  // class for geometries whose own is 0
    std::vector<int> geoms;             // geometry numbers, in drawing order
    std::vector<int> instances;         // child instance numbers
    bool operator==(const InstanceRecord&) const = default;
};

// Tag 30: a bitmap file name (at most 64 characters kept) and its number.
struct MapRecord {
    std::string ext_name;
    int map_no = 0;
    bool operator==(const MapRecord&) const = default;
};

// Tag 40: one material, 113 bytes. Fields by name; the writer puts them in
// file order (highlight, highlights, brilliance, ...).
struct TextureRecord {
    std::string name;
    int texture_no = 0;
    int red = 0, green = 0, blue = 0;   // 0..255
    int ambient = 2, diffuse = 0;       // right-shift counts
    float highlight = 0, highlights = 0, brilliance = 0;
    float trans = 0, trans_th = 0, reflection = 0, opacity = 0;
    int map_type = 0;                   // 0 none, 1 planar, 2 spherical, >=3 cylindrical
    int map_no = 0;
    int x_freq = 1, y_freq = 1;         // 0 reads as 1
    float x = 0, y = 0, z = 0;
    float xscale = 1, yscale = 1, zscale = 1;   // 0.0 reads as 1.0
    float izro = 0, xrot = 0, zrot = 0;
    bool operator==(const TextureRecord&) const = default;
};

// Tag 50, 79 bytes.
struct CameraRecord {
    std::string name;
    int cam_no = 0;
    float x = 10, y = 0, z = 0;
    float targx = 0, targy = 0, targz = 0;
    float foc_len = 1.93f;
    float CamRotRate = 0, CamPanRate = 0, CamZoomRate = 0, CamFHeight = 1.7f;
    int mode = 0;                       // non-zero: walk mode
    bool operator==(const CameraRecord&) const = default;
};

// Tag 60, 12 bytes.
struct LightRecord {
    float ltal = 1.5707964f, ltaz = 0;
    int red = 255, green = 255, blue = 255, mode = 0;   // stored, not interpreted
    bool operator==(const LightRecord&) const = default;
};

// Tag 80, 334 bytes.
struct SceneSettingsRecord {
    std::string title;                  // at most 253 characters kept
    int rend_mode = 0, no_frames = 0, mode = 0;
    float fog_dist = 0;
    int fog_red = 0, fog_green = 0, fog_blue = 0;
    int background_type = 0;            // 2: bitmap panorama, else solid colour
    int red = 0, green = 0, blue = 0;   // solid background colour
    std::string map_name;               // stored, not interpreted
    bool operator==(const SceneSettingsRecord&) const = default;
};

// Tag 100, 256 bytes.
struct CommentRecord {
    int obj_no = 0;
    std::string text;                   // at most 253 characters kept
    bool operator==(const CommentRecord&) const = default;
};

// Any tag followed by arbitrary bytes (unknown tags, damaged records).
struct RawRecord {
    int tag = 0;
    std::vector<uint8_t> body;
    bool operator==(const RawRecord&) const = default;
};

using SceneRecord = std::variant<GeometryRecord, InstanceRecord, MapRecord, TextureRecord,
                                 CameraRecord, LightRecord, SceneSettingsRecord,
                                 CommentRecord, RawRecord>;

// Byte size of a record as written, tag included.
size_t recordsize(const SceneRecord& r);

class SceneWriter {
public:
    int version_no = 1;
    int no_obj_override = -1;           // >= 0: header count written instead of records.size()
    std::vector<SceneRecord> records;   // in file order

    template <class R>
    R& add(R r) {
        records.emplace_back(std::move(r));
        return std::get<R>(records.back());
    }

    // The whole file.
    std::vector<uint8_t> bytes() const;
    // Byte offset of record i's tag in bytes() (i == records.size(): the end).
    size_t offsetof_record(size_t i) const;
    // Writes bytes() to path as savebytes does.
    bool save(const std::string& path, std::string* err = nullptr) const;

    bool operator==(const SceneWriter&) const = default;
};

// Writes b to path through io::write_file_atomic (a unique temporary beside
// it and a rename; non-regular targets refused, symlinks kept), so path is
// either the old file or all of b. On failure returns false with one line
// naming path in *err when err is given.
bool savebytes(const std::string& path, const std::vector<uint8_t>& b, std::string* err = nullptr);

// The loaded scene model (and the camera, light and background settings at
// the positions of their records) as writer records, for read(write(x)) ==
// x and for inspection. Fields the reader does not keep come back as their
// defaults: camera name and number, light colour and mode, everything of the
// scene record except background type and colour.
SceneWriter modeltowriter();

}  // namespace kmx

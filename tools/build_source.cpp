// build_source.cpp -- the text scene source of kmx build.
//
// One statement per line (a trailing backslash continues it), words
// separated by blanks, double quotes around words holding blanks, '#' to the
// end of the line a comment. The grammar is in docs/scene-source.md.
#include <charconv>
#include <cmath>
#include <set>

#include "tools/build_scene.h"

namespace kmx::build {

namespace {

// A bare word holds at least one character and no blank, '#' or quote; a quoted one may hold any
// of these but a quote, and may be empty.
struct Word {
    std::string text;
    bool quoted = false;
};

// The words of one statement, read left to right with a cursor. Every
// accessor names the statement's line when the word is missing or wrong.
class Statement {
public:
    // The line given here is the one the statement starts on, so errors in a continued statement
    // name its first line. The file name is copied, so the statement does not depend on the
    // caller's string.
    Statement(std::vector<Word> w, const std::string& file, int line)
        : w_(std::move(w)), file_(file), line_(line) {}

    bool done() const { return i_ >= w_.size(); }
    int line() const { return line_; }
    // Callers count on this not returning: number, for one, goes on to use its value straight
    // after the check.
    [[noreturn]] void error(const std::string& reason) const { fail(file_, line_, reason); }

    // Needs an unread word: there is no bounds check here, so test done() first.
    const std::string& peek() const { return w_[i_].text; }
    // Copies the word out and moves the cursor past it; the check for the end comes first, so the
    // index stays in range.
    std::string word(const char* what) {
        if (done()) error("missing " + std::string(what));
        return w_[i_++].text;
    }
    // A name: a bare word or a quoted one.
    std::string name(const char* what) { return word(what); }
    // The whole word must parse, so "12abc" is refused, and so is "+5", since from_chars takes no
    // leading plus. It does accept "inf" and "nan", hence the test for a finite value. v is unset
    // after a failed parse, so the error code has to be tested before v is looked at.
    double number(const char* what) {
        std::string s = word(what);
        double v;
        auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v))
            error(std::string(what) + " '" + s + "' is not a number");
        return v;
    }
    // Both bounds are allowed values. v is finite by now, so no NaN can slip through the two
    // comparisons.
    double number(const char* what, double lo, double hi) {
        double v = number(what);
        if (v < lo || v > hi)
            error(std::string(what) + " " + fmt(v) + " outside " + fmt(lo) + ".." + fmt(hi));
        return v;
    }
    // Goes through double, so "2.0" and "1e2" are accepted as 2 and 100 while 2.5 is refused. The
    // range is checked before the cast, which therefore cannot overflow an int.
    int integer(const char* what, int lo, int hi) {
        double v = number(what, lo, hi);
        if (v != std::floor(v)) error(std::string(what) + " " + fmt(v) + " is not a whole number");
        return static_cast<int>(v);
    }
    // Looks ahead without moving the cursor, for options that take a varying count of numbers.
    // "inf" and "nan" count as numbers here and are then refused by number().
    bool nextisnumber() const {
        if (done()) return false;
        const std::string& s = w_[i_].text;
        double v;
        auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        return r.ec == std::errc() && r.ptr == s.data() + s.size();
    }
    // Separate statements fix the reading order as x, y, z. A missing or bad component is reported
    // under the one name given in what.
    Vec3 vec(const char* what) {
        Vec3 v;
        v.x = number(what);
        v.y = number(what);
        v.z = number(what);
        return v;
    }
    std::array<int, 3> rgb() {
        // A braced list is evaluated left to right, so the three cursor reads happen in the order
        // red, green, blue.
        return {integer("red", 0, 255), integer("green", 0, 255), integer("blue", 0, 255)};
    }

    // For error messages: %g keeps six significant digits and its longest result fits well inside
    // the buffer.
    static std::string fmt(double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v);
        return b;
    }

private:
    std::vector<Word> w_;
    // Index of the next unread word. It only grows, and equals the word count once the statement
    // is used up.
    size_t i_ = 0;
    std::string file_;
    int line_;
};

// Splits the text into statements.
std::vector<Statement> statements(const std::string& text, const std::string& file) {
    std::vector<Statement> out;
    // Words gathered so far for the current statement; they carry over from line to line while
    // backslashes continue it.
    std::vector<Word> cur;
    int start = 0, no = 0;
    size_t p = 0;
    while (p <= text.size()) {
        // The last line may lack a newline: e is then the end of the text, and the break at the
        // bottom of the loop ends the walk. An empty text passes through once as one empty line.
        size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        std::string line = text.substr(p, e - p);
        ++no;
        p = e + 1;
        if (cur.empty()) start = no;
        bool cont = false;
        size_t i = 0;
        while (i < line.size()) {
            char ch = line[i];
            // Taking the carriage return as a blank lets files with CRLF line ends read the same.
            if (ch == ' ' || ch == '\t' || ch == '\r') {
                ++i;
            } else if (ch == '#') {
                // Dropping the rest of the line also drops a backslash in the comment, so a
                // comment cannot continue a statement. A '#' between quotes does not get here, as
                // the quoted word is consumed whole.
                break;
            } else if (ch == '"') {
                // A quoted word must close on its own line and has no escapes: the next quote ends
                // it. The error names the physical line, not the statement's first.
                size_t q = line.find('"', i + 1);
                if (q == std::string::npos) fail(file, no, "unterminated quoted word");
                cur.push_back({line.substr(i + 1, q - i - 1), true});
                i = q + 1;
            } else if (ch == '\\' && line.find_first_not_of(" \t\r", i + 1) == std::string::npos) {
                // Reached when only blanks follow the backslash and it stands where a word would
                // begin. Inside a bare word, as in abc\, it is an ordinary character and the
                // statement ends with the line.
                cont = true;
                break;
            } else {
                // A quote or '#' ends a bare word even without a blank, so ab"c d" gives the two
                // words ab and c d. The first character is none of the stop characters, so at
                // least one is consumed and the outer loop moves on.
                size_t j = i;
                while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r' &&
                       line[j] != '#' && line[j] != '"')
                    ++j;
                cur.push_back({line.substr(i, j - i), false});
                i = j;
            }
        }
        // A blank or comment line with nothing carried over makes no statement, so each statement
        // has at least one word. After a continued line, a blank line ends the statement.
        if (!cont && !cur.empty()) {
            out.emplace_back(std::move(cur), file, start);
            // A moved-from vector has unspecified contents; clearing it makes the emptiness test
            // for the next start line reliable.
            cur.clear();
        }
        if (e == text.size()) break;
    }
    // A text that ends on a continued line still yields the words gathered.
    if (!cur.empty()) out.emplace_back(std::move(cur), file, start);
    return out;
}

// Sets defaults, then takes the fields in any order, a repeated one overwriting the earlier. The
// material joins the scene only after all checks have passed.
void parsematerial(Statement& st, SceneDef& s) {
    MaterialDef m;
    // Kept so that parsesource can name this line if the map turns out to be undefined.
    m.line = st.line();
    m.name = st.name("material name");
    if (m.name.size() > 31) st.error("material name longer than 31 characters");
    TextureRecord& r = m.rec;
    r.name = m.name;
    r.red = r.green = r.blue = 200;
    r.ambient = 2, r.diffuse = 0;
    r.highlight = 1.0f, r.highlights = 0.5f;   // no highlight unless asked for
    while (!st.done()) {
        std::string k = st.word("material field");
        if (k == "color" || k == "colour") {
            auto c = st.rgb();
            r.red = c[0], r.green = c[1], r.blue = c[2];
        } else if (k == "ambient") {
            r.ambient = st.integer("ambient", 0, 31);
        } else if (k == "diffuse") {
            r.diffuse = st.integer("diffuse", 0, 31);
        } else if (k == "brilliance") {
            // The ramp above the threshold needs at least one row.
            r.brilliance = static_cast<float>(st.number("brilliance", 0, 0.99));
        } else if (k == "highlight") {
            r.highlight = static_cast<float>(st.number("highlight", -1, 1));
        } else if (k == "highlights") {
            r.highlights = static_cast<float>(st.number("highlights", 0, 32.0 / 31.0));
        } else if (k == "trans") {
            r.trans = static_cast<float>(st.number("trans", 0, 1));
        } else if (k == "trans_th") {
            r.trans_th = static_cast<float>(st.number("trans_th", 0, 1));
        } else if (k == "reflection") {
            r.reflection = static_cast<float>(st.number("reflection", 0, 1));
        } else if (k == "opacity") {
            r.opacity = static_cast<float>(st.number("opacity", 0, 1));
        } else if (k == "map") {
            // Only the name is stored. It is looked up once the whole source is read, so the map
            // may be defined further down. The mapping word after it is required.
            m.map = st.name("map name");
            std::string t = st.word("mapping (planar, spherical or cylindrical)");
            if (t == "planar") r.map_type = 1;
            else if (t == "spherical") r.map_type = 2;
            else if (t == "cylindrical") r.map_type = 3;
            else st.error("unknown mapping '" + t + "' (planar, spherical or cylindrical)");
        } else if (k == "freq") {
            r.x_freq = st.integer("x_freq", 1, 128);
            r.y_freq = st.integer("y_freq", 1, 128);
        } else if (k == "offset") {
            Vec3 v = st.vec("offset");
            r.x = static_cast<float>(v.x), r.y = static_cast<float>(v.y), r.z = static_cast<float>(v.z);
        } else if (k == "scale") {
            Vec3 v = st.vec("scale");
            // Only zero is refused; negative scales pass.
            if (v.x == 0 || v.y == 0 || v.z == 0) st.error("a texture scale of 0");
            r.xscale = static_cast<float>(v.x), r.yscale = static_cast<float>(v.y), r.zscale = static_cast<float>(v.z);
        } else if (k == "angles") {
            Vec3 v = st.vec("angle");
            // The three angles go to izro, xrot and zrot in that order, each multiplied by kDeg.
            r.izro = static_cast<float>(v.x * kDeg), r.xrot = static_cast<float>(v.y * kDeg),
            r.zrot = static_cast<float>(v.z * kDeg);
        } else {
            st.error("unknown material field '" + k + "'");
        }
    }
    // Tested after the loop because the two fields may come in either order. With trans 0.3 an
    // opacity of 0.5 is refused; with trans 0 any opacity passes.
    if (r.opacity > r.trans && r.trans > 0) st.error("opacity above trans");
    for (const MaterialDef& o : s.materials)
        if (o.name == m.name) st.error("material '" + m.name + "' defined twice");
    s.materials.push_back(std::move(m));
}

// The kind and its sizes come first and in fixed order, since the kind decides which of the
// options after them are valid.
void parsemesh(Statement& st, SceneDef& s) {
    MeshDef m;
    m.line = st.line();
    m.name = st.name("mesh name");
    if (m.name.size() > 28) st.error("mesh name longer than 28 characters");
    m.kind = st.word("mesh kind");
    if (m.kind == "sphere") {
        m.a = st.number("radius", 1e-6, 1e6);
    } else if (m.kind == "torus") {
        m.a = st.number("major radius", 1e-6, 1e6);
        m.b = st.number("minor radius", 1e-6, 1e6);
        // Equal radii are refused too: the tube must stay clear of the axis so that the ring keeps
        // its hole.
        if (m.b >= m.a) st.error("minor radius not below the major radius");
    } else if (m.kind == "box") {
        // The braces guarantee that the sizes are read as x, y, z; as arguments of an ordinary
        // call their order would be unspecified.
        Vec3 v{st.number("x size", 1e-6, 1e6), st.number("y size", 1e-6, 1e6), st.number("z size", 1e-6, 1e6)};
        m.a = v.x, m.b = v.y, m.c = v.z;
    } else if (m.kind == "heart") {
        m.a = st.number("height", 1e-6, 1e6);
    } else if (m.kind == "text") {
        m.text = st.name("text");
        if (m.text.empty()) st.error("empty text");
        // The check runs byte by byte, so a character of several bytes is tested, and reported, by
        // its parts.
        for (char c : m.text)
            if (!fonthas(c)) st.error(std::string("the font has no character '") + c + "'");
        // Default size, which the size option below can replace.
        m.a = 1;
    } else if (m.kind == "obj") {
        m.text = st.name("OBJ file name");
        m.up = 'y';
    } else {
        st.error("unknown mesh kind '" + m.kind + "' (sphere, torus, box, heart, text, obj)");
    }
    while (!st.done()) {
        std::string k = st.word("mesh option");
        if (k == "material") {
            m.material = st.name("material name");
        } else if (k == "smooth") {
            m.shading = 1;
        } else if (k == "faceted") {
            m.shading = 0;
        } else if (k == "at") {
            m.place.at = st.vec("position");
        } else if (k == "scale") {
            // Takes one factor or three: "scale 2 smooth" gives 2, 2, 2 because the next word is
            // no number, while "scale 1 2" fails for want of the third.
            double x = st.number("scale");
            if (st.nextisnumber()) {
                double y = st.number("scale"), z = st.number("scale");
                m.place.scale = {x, y, z};
            } else {
                m.place.scale = {x, x, x};
            }
            if (m.place.scale.x == 0 || m.place.scale.y == 0 || m.place.scale.z == 0) st.error("a scale of 0");
        } else if (k == "rotate") {
            m.place.rotate = st.vec("angle");
        } else if (k == "class") {
            m.rend_mode = st.integer("drawing class", 0, 255);
        } else if (k == "join") {
            m.join = st.name("mesh name");
        } else if (k == "segments" && m.kind != "box" && m.kind != "text" && m.kind != "obj") {
            // For box, text and obj the condition fails and the word falls through to the unknown
            // option error.
            m.seg1 = st.integer("segments", 3, 1024);
            m.seg2 = st.integer("segments", 2, 1024);
        } else if (k == "size" && m.kind == "text") {
            m.a = st.number("size", 1e-6, 1e6);
        } else if (k == "depth" && m.kind == "text") {
            m.depth = st.number("depth", 1e-6, 1e6);
        } else if (k == "up" && m.kind == "obj") {
            std::string u = st.word("up axis");
            if (u != "y" && u != "z") st.error("up axis '" + u + "' is not y or z");
            m.up = u[0];
        } else {
            st.error("unknown option '" + k + "' for a " + m.kind);
        }
    }
    for (const MeshDef& o : s.meshes)
        if (o.name == m.name) st.error("mesh '" + m.name + "' defined twice");
    if (!m.join.empty()) {
        // Joined meshes become one geometry: one material, one kind of
        // normals, and one set of orders covering both.
        const MeshDef* to = nullptr;
        // The mesh itself is not in the list yet, so one that names itself is refused along with
        // one defined later. Names are unique, so at most one matches.
        for (const MeshDef& o : s.meshes)
            if (o.name == m.join) to = &o;
        if (!to) st.error("mesh '" + m.join + "' to join is not defined before");
        // Joins are one level deep: several meshes may join the same one, but a joined mesh cannot
        // be a target.
        if (!to->join.empty()) st.error("mesh '" + m.join + "' itself joins another");
        if (to->kind == "obj" || m.kind == "obj") st.error("OBJ meshes cannot be joined");
        if (to->material != m.material) st.error("a joined mesh must have the material of '" + m.join + "'");
    }
    // Adding to the vector may move its elements, so the pointer to the join target must not be
    // used past this point.
    s.meshes.push_back(std::move(m));
}

// Eye and target gather in a local record that reaches the scene only when both are given and
// valid. The other fields are written to the scene directly, whether or not an eye is given.
void parsecamera(Statement& st, SceneDef& s) {
    bool haveeye = false, havetarget = false;
    CameraRecord c;
    while (!st.done()) {
        std::string k = st.word("camera field");
        if (k == "eye") {
            Vec3 v = st.vec("eye");
            c.x = static_cast<float>(v.x), c.y = static_cast<float>(v.y), c.z = static_cast<float>(v.z);
            haveeye = true;
        } else if (k == "target") {
            Vec3 v = st.vec("target");
            c.targx = static_cast<float>(v.x), c.targy = static_cast<float>(v.y), c.targz = static_cast<float>(v.z);
            havetarget = true;
        } else if (k == "azimuth") {
            s.cam_azimuth = st.number("azimuth", -360, 360);
        } else if (k == "elevation") {
            s.cam_elevation = st.number("elevation", -89, 89);
        } else if (k == "fill") {
            s.cam_fill = st.number("fill", 0.05, 10);
        } else if (k == "focal") {
            s.focal = static_cast<float>(st.number("focal length", 0.05, 100));
        } else if (k == "rotate") {
            s.rotate_rate = static_cast<float>(st.number("rotation rate", -90, 90));
        } else if (k == "pan") {
            s.pan_rate = static_cast<float>(st.number("pan rate", -90, 90));
        } else if (k == "zoom") {
            s.zoom_rate = static_cast<float>(st.number("zoom rate", -1e6, 1e6));
        } else if (k == "height") {
            s.fixed_height = static_cast<float>(st.number("fixed height"));
        } else if (k == "walk") {
            s.walk = true;
        } else {
            st.error("unknown camera field '" + k + "'");
        }
    }
    if (haveeye != havetarget) st.error("camera needs both eye and target, or neither");
    if (haveeye) {
        // Height is left out on purpose of the test: eye 0 0 10 over target 0 0 0 has a horizontal
        // distance of 0 and is refused, as is an eye on its target.
        double dx = c.x - c.targx, dy = c.y - c.targy;
        // The view transform has no heading when the eye is straight above
        // or below the target.
        if (std::sqrt(dx * dx + dy * dy) < 1e-4) st.error("eye straight above or below the target");
        s.camera = c;
    }
}

}  // namespace

// Splits the whole text first, so an unclosed quote anywhere is reported before any faulty
// statement. Then each statement is parsed in file order, and names are resolved last.
SceneDef parsesource(const std::string& text, const std::string& file) {
    SceneDef s;
    s.file = file;
    size_t slash = file.find_last_of('/');
    // The slash is kept so that a file name can be appended directly: "scenes/a.txt" gives
    // "scenes/", and "a.txt" gives an empty string.
    s.dir = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    std::set<std::string> once;
    for (Statement& st : statements(text, file)) {
        std::string k = st.word("statement");
        auto single = [&] {
            // insert reports false when the word is already in the set, which is how the second
            // title, background, camera or light is caught.
            if (!once.insert(k).second) st.error("'" + k + "' given twice");
        };
        if (k == "title") {
            single();
            s.title = st.name("title");
            if (s.title.size() > 253) st.error("title longer than 253 characters");
        } else if (k == "background") {
            single();
            std::string t = st.word("background kind (color or panorama)");
            if (t == "color" || t == "colour") {
                auto c = st.rgb();
                s.background_type = 0;
                s.bg[0] = c[0], s.bg[1] = c[1], s.bg[2] = c[2];
            } else if (t == "panorama") {
                s.background_type = 2;
                // The colour is optional after panorama, but once begun it needs all three
                // components.
                if (!st.done()) {
                    auto c = st.rgb();
                    s.bg[0] = c[0], s.bg[1] = c[1], s.bg[2] = c[2];
                }
            } else {
                st.error("unknown background kind '" + t + "' (color or panorama)");
            }
        } else if (k == "camera") {
            single();
            parsecamera(st, s);
        } else if (k == "light") {
            single();
            LightRecord l;
            bool alt = false, az = false;
            while (!st.done()) {
                std::string f = st.word("light field");
                if (f == "altitude") l.ltal = static_cast<float>(st.number("altitude", -90, 90) * kDeg), alt = true;
                else if (f == "azimuth") l.ltaz = static_cast<float>(st.number("azimuth", -360, 360) * kDeg), az = true;
                else st.error("unknown light field '" + f + "'");
            }
            // Tracked by flags rather than by value, since 0 is a valid angle for both.
            if (!alt || !az) st.error("light needs altitude and azimuth");
            s.light = l;
        } else if (k == "map") {
            MapDef m;
            m.line = st.line();
            m.name = st.name("map name");
            m.file = st.name("bitmap file name");
            if (m.file.empty() || m.file.size() > 64) st.error("bitmap file name must be 1 to 64 characters");
            for (const MapDef& o : s.maps)
                if (o.name == m.name) st.error("map '" + m.name + "' defined twice");
            s.maps.push_back(m);
        } else if (k == "material") {
            parsematerial(st, s);
        } else if (k == "mesh") {
            parsemesh(st, s);
        } else if (k == "instance") {
            InstanceDef in;
            in.line = st.line();
            in.name = st.name("instance name");
            if (in.name.size() > 31) st.error("instance name longer than 31 characters");
            while (!st.done()) {
                std::string w = st.word("mesh name");
                // The drawing class may stand anywhere in the list; every other word is taken as a
                // mesh name and checked after all statements are read.
                if (w == "class") in.rend_mode = st.integer("drawing class", 0, 255);
                else in.meshes.push_back(w);
            }
            if (in.meshes.empty()) st.error("instance lists no mesh");
            s.instances.push_back(std::move(in));
        } else {
            st.error("unknown statement '" + k + "'");
        }
        // Catches words left over after statements of fixed length, such as title or map. Those
        // that loop until done leave none.
        if (!st.done()) st.error("unexpected '" + st.peek() + "'");
    }
    // Cross-references, each named at the line that makes it.
    auto hasmap = [&](const std::string& n) {
        for (const MapDef& m : s.maps)
            if (m.name == n) return true;
        return false;
    };
    // Run after the loop so that order in the file does not matter for these names, unlike for a
    // join, which needs its mesh defined earlier.
    for (const MaterialDef& m : s.materials)
        if (!m.map.empty() && !hasmap(m.map)) fail(file, m.line, "map '" + m.map + "' is not defined");
    for (const MeshDef& m : s.meshes) {
        // A mesh without a material is allowed.
        if (m.material.empty()) continue;
        bool found = false;
        for (const MaterialDef& d : s.materials) found |= d.name == m.material;
        if (!found) fail(file, m.line, "material '" + m.material + "' is not defined");
    }
    for (const InstanceDef& in : s.instances)
        for (const std::string& n : in.meshes) {
            bool found = false;
            for (const MeshDef& m : s.meshes) found |= m.name == n;
            if (!found) fail(file, in.line, "mesh '" + n + "' is not defined");
        }
    if (s.meshes.empty()) fail(file, 0, "no mesh");
    return s;
}

}  // namespace kmx::build

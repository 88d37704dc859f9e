// anim.cpp -- the per-entry camera and light animation of saver mode.
#include "app/anim/anim.h"

#include <cmath>

#include "io/scan.h"
#include "render/list/background.h"
#include "render/math/math.h"
#include "scene/settings.h"

namespace kmx {

// Turns one entry's thirteen integers into camera and light motion, all of it held in globals.
// Parsing fills the parameters and limiting clamps them; the entry start then measures the
// camera's distance from its target and sets the starting rates. From there the two per-tick steps
// move the camera and light in place, so each tick builds on the last. The entry start must follow
// the reading of camera and target, because the zoom takes its limits and step size from that
// distance.
int amode = 0, dsizex = 0, dsizey = 0, ddur = 0, useod = 0, zoomm = 0, zoomf = 0;
int camsa = 0, camsp = 0, camat = 0, litsa = 0, litsp = 0, litat = 0;
float cam2tar = 0.0f, camzrate = 0.0f, camzfact = 0.0f;

namespace {

constexpr float kDegToRad = kPi / 180.0f;

}  // namespace

int entrypm_parse(const char* s, int fields[kEntryFields], const char** end) {
    if (end) *end = s;
    if (!s) return 0;
    const char* p = s;
    for (int i = 0; i < kEntryFields; i++) {
        const char* q = p;
        if (i > 0) {
            if (*q != ',') return i;    // the separator must follow the number at once
            q++;
        }
        bool ok = false;
        const char* after = q;
        const int v = io::parse_int_i(q, &after, &ok);
        if (!ok) return i;
        fields[i] = v;
        p = after;
        // Moves on only after a whole field: "6,640," returns 2 and leaves *end at the last comma.
        if (end) *end = p;
    }
    return kEntryFields;
}

int entrypm_apply(const char* s) {
    // Starting from the current globals lets a short string change only its leading fields; the
    // rest are written back unchanged.
    int f[kEntryFields] = {amode, dsizex, dsizey, ddur,  useod, zoomm, zoomf,
                           camsa, camsp,  camat,  litsa, litsp, litat};
    int n = entrypm_parse(s, f);
    amode = f[0], dsizex = f[1], dsizey = f[2], ddur = f[3], useod = f[4], zoomm = f[5];
    zoomf = f[6], camsa = f[7], camsp = f[8], camat = f[9], litsa = f[10], litsp = f[11];
    litat = f[12];
    return n;
}

std::string entrypm_limit(int read, bool with_mode) {
    struct Field {
        const char* name;
        int* v;
        int lo, hi;
    };
    // Same order as the parsed fields: the index is compared with read, and index 0 must be the
    // mode.
    const Field fields[] = {{"mode", &amode, 1, 6},        {"width", &dsizex, 32, 2048},
                            {"height", &dsizey, 32, 2048}, {"duration", &ddur, 1, 15},
                            {"object defaults", &useod, 0, 1}, {"zoom", &zoomm, 1, 3},
                            {"fast zoom", &zoomf, 0, 1},   {"camera start angle", &camsa, 0, 359},
                            {"camera speed", &camsp, -30, 30}, {"camera altitude", &camat, -90, 90},
                            {"light start angle", &litsa, 0, 359}, {"light speed", &litsp, -30, 30},
                            {"light altitude", &litat, -90, 90}};
    std::string changed;
    for (int i = with_mode ? 0 : 1; i < kEntryFields; i++) {
        const Field& f = fields[i];
        const int was = *f.v;
        *f.v = was < f.lo ? f.lo : was > f.hi ? f.hi : was;
        // Fields the string did not give are still clamped, just not reported.
        if (*f.v == was || i >= read) continue;
        if (!changed.empty()) changed += ", ";
        changed += std::string(f.name) + " " + std::to_string(was) + " -> " + std::to_string(*f.v);
    }
    return changed;
}

void initcam() {
    // Turn about the vertical through the target.
    const float a = float(camsa) * kDegToRad;
    const float s = std::sin(a), c = std::cos(a);
    float dx = camx - tarx, dy = camy - tary;
    // A positive camsa turns clockwise seen from above: at 90, offset (1, 0) becomes (0, -1).
    const float ndx = dx * c + dy * s, ndy = -dx * s + dy * c;
    camx = tarx + ndx;
    camy = tary + ndy;
    dx = ndx;
    dy = ndy;

    // Azimuth seen from the target. On the y axis the sign of dy decides,
    // or a camera in front of its target would tilt the wrong way.
    float phi;
    if (std::fabs(dx) > 0.0f)
        phi = std::atan(dy / dx);
    else
        phi = dy < 0.0f ? 4.712389f : 1.570796f;
    // atan covers only the half circle with dx positive; adding pi reaches the other half.
    if (dx < 0.0f) phi += kPi;

    // Tilt: into the plane of the azimuth, turn about its horizontal axis, back.
    const float cp = std::cos(phi), sp = std::sin(phi);
    const float t = float(camat) * kDegToRad;
    const float ct = std::cos(t), st = std::sin(t);
    const float px = dx, py = dy, pz = camz - tarz;
    // Turning back by phi puts the horizontal offset on the x axis: (3, 4) gives x1 = 5, y1 = 0.
    const float x1 = px * cp + py * sp, y1 = -px * sp + py * cp, z1 = pz;
    const float x2 = x1 * ct - z1 * st, y2 = y1, z2 = x1 * st + z1 * ct;
    const float x3 = x2 * cp - y2 * sp, y3 = x2 * sp + y2 * cp, z3 = z2;
    const float nx = x3 + tarx, ny = y3 + tary, nz = z3 + tarz;

    const float h = std::sqrt((nx - tarx) * (nx - tarx) + (ny - tary) * (ny - tary));
    // A refused tilt leaves the camera where the turn put it. Testing h first avoids dividing by
    // zero.
    if (h > 0.0f && std::atan(std::fabs(tarz - nz) / h) < CamMaxTilt) {
        camx = nx;
        camy = ny;
        camz = nz;
    }
}

void anim_entry_start() {
    camzrate = zoomf ? 7.0f : 2.0f;
    camzfact = float(zoomm);
    const float dx = camx - tarx, dy = camy - tary, dz = camz - tarz;
    // Can be measured before initcam, whose rotations about the target keep this distance.
    cam2tar = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (useod == 0) {
        CamRotRate = -float(camsp);
        initcam();
        ltaz = float(litsa) * kPi / 180.0f;
        ltal = float(litat) * kPi / 180.0f;
    }
}

void zoomcam() {
    const float dx = camx - tarx, dy = camy - tary, dz = camz - tarz;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // With cam2tar 10 and camzfact 2, the direction flips beyond 20 or below 9.3.
    if (d > camzfact * cam2tar || d < 0.93f * cam2tar) camzrate = -camzrate;
    if (d > 0.0f) {
        // Dividing by d makes the move's length independent of the current distance: rate 2 with
        // cam2tar 10 moves 0.2.
        const float step = cam2tar * camzrate * 0.01f / d;
        camx += dx * step;
        camy += dy * step;
        // A non-zero movem pins the height, so the zoom moves only horizontally.
        camz = movem == 0 ? camz + dz * step : CamFHeight;
    }
}

void anim_camera_step() {
    if (CamRotRate != 0.0f) rotatecam();
    if (CamPanRate != 0.0f) pancam();
    if (CamZoomRate != 0.0f) zoomcamo();
}

void anim_zoom_light_step() {
    if (zoomm > 1) zoomcam();
    // litsp is in degrees per tick: 3 takes 120 ticks for a full circle.
    if (useod == 0) ltaz += float(litsp) * kPi / 180.0f;
}

void anim_reset() {
    amode = dsizex = dsizey = ddur = useod = zoomm = zoomf = 0;
    camsa = camsp = camat = litsa = litsp = litat = 0;
    cam2tar = camzrate = camzfact = 0.0f;
}

}  // namespace kmx

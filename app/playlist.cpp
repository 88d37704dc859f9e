// playlist.cpp -- the playlist of saver mode: loading it from the INI, the
// choice of the next entry, the scene switch, the placement and bouncing of
// the picture. The entry's own camera and light animation is app/anim.cpp's.
#include "app/playlist.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "app/app.h"
#include "dib/framebuf.h"
#include "platform/ini.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "render/list/list.h"
#include "scene/model.h"
#include "scene/reader.h"
#include "scene/settings.h"

namespace kmx {

int noent = 1;
std::string fna[kMaxEntries];
std::string pma[kMaxEntries];
int curent = 0;
int seqm = 0;
int aspeed = 10;
int initpx = 0, initpy = 0, initvx = 0, initvy = 0;
int currpx = 0, currpy = 0, prevpx = 0, prevpy = 0, currvx = 0, currvy = 0;

namespace {


bool in_sequence() { return seqm != 0; }

// A scene that cannot be shown leaves the screen black until the next
// switch, not the last picture of the one before.
void black_screen() {
    if (!hwndApp) return;
    int sw = 0, sh = 0;
    plat::client_size(hwndApp, &sw, &sh);
    plat::fill_window(hwndApp, 0, 0, sw, sh, 0);
    plat::present(hwndApp);
}

// What was said about each entry: every entry and cause is named once, not
// at every switch (an entry that fails may come round ten times a second).
std::set<std::pair<int, std::string>> said;

void say_once(int entry, const std::string& line) {
    if (said.emplace(entry, line).second) std::fprintf(stderr, "kalmirax: %s\n", line.c_str());
}

std::string entry_name(int entry) {
    char n[32];
    std::snprintf(n, sizeof n, "playlist entry %03d", entry);
    return n;
}

void load_scene(int entry) {
    const std::string& path = fna[entry];
    openpath = scene_directory(path);
    if (path.empty()) {
        say_once(entry, entry_name(entry) + " names no scene file; nothing is drawn");
        return;
    }
    if (readfile(path.c_str()) != kReadOk)
        say_once(entry, readerrorline() + "; nothing is drawn until the next scene");
}

}  // namespace

std::string entry_key(const char* stem, int i) {
    char key[32];
    std::snprintf(key, sizeof key, "%s%03i", stem, i);
    return key;
}

void playlist_load() {
    said.clear();
    const plat::IniSnapshot ini(kIniFile);     // one parse, whatever the file's size
    noent = ini.get_int("Global", "NoOfEntries", 0);
    if (noent > kMaxEntries)
        std::fprintf(stderr, "kalmirax: NoOfEntries %d: a playlist holds at most %d entries; %d are played\n",
                     noent, kMaxEntries, kMaxEntries);
    if (noent < 1) noent = 1;
    if (noent > kMaxEntries) noent = kMaxEntries;
    // A hand-edited speed is held to the dialog's range: 999999 would run a
    // 1 ms timer and take a core.
    aspeed = ini.get_int("Global", "Speed", 10);
    if (aspeed < 1 || aspeed > 18) {
        const int was = aspeed;
        aspeed = aspeed < 1 ? 1 : 18;
        std::fprintf(stderr, "kalmirax: Speed %d is outside 1..18 frames per second; %d is used\n", was,
                     aspeed);
    }
    seqm = ini.get_int("Global", "Sequence", 0);
    for (int i = 0; i < noent; i++) {
        // Scene paths are real paths: used whole, whatever their length.
        fna[i] = ini.get_string("Entries", entry_key("EntryFN", i), "", plat::kNoLimit);
        pma[i] = ini.get_string("Entries", entry_key("EntryPM", i), "", kParamCapacity);
    }
    for (int i = noent; i < kMaxEntries; i++) fna[i].clear(), pma[i].clear();
}

void playlist_first() {
    ddur = 0;
    curent = in_sequence() ? 0 : rand15() % noent;
}

bool playlist_switch_due(uint32_t now) {
    if (ftan == 1) return true;
    if (noent <= 1) return false;
    // 64 bits: a hand-edited duration must not wrap into a short one.
    const int64_t elapsed = int64_t(uint32_t(now - LastTime));
    return elapsed > int64_t(ddur) * 60000;
}

void playlist_switch() {
    // Nothing is drawn until the rebuild the size message below asks for.
    ftan = 0;
    bypassd = 1;
    LastTime = plat::tick_count();
    if (noproc == 1) return;

    // No tick while the scene loads.
    frame_timer_stop();

    if (!in_sequence() && noent > 1) {
        int next;
        do next = rand15() % noent;
        while (next == curent);
        curent = next;
    }

    // Hand-edited values are held to the entry dialog's ranges: a
    // negative duration would switch on every tick and show nothing. A mode
    // beyond the list stays: it places nothing and moves nothing, harmless.
    const int read = entrypm_apply(pma[curent].c_str());
    const std::string limited = entrypm_limit(read, false);
    if (!limited.empty())
        say_once(curent, entry_name(curent) + " \"" + pma[curent] + "\": outside the dialog's ranges: " + limited);
    picw = dsizex > kMaxFrameSide ? kMaxFrameSide : dsizex;
    pich = dsizey > kMaxFrameSide ? kMaxFrameSide : dsizey;

    deletefilestruct();
    deleterenlstruct();
    load_scene(curent);
    if (file_no_obj <= 0) black_screen();

    frame_timer_start();
    if (in_sequence()) curent = (curent + 1) % noent;
    ftsw = 1;

    anim_entry_start();

    // The size handler rebuilds the frame buffer for the entry's picture.
    plat::post_message(hwndApp, plat::Msg::Size, 0, 0);
}

void playlist_place(int screen_w, int screen_h) {
    if (amode == 6) initpx = initpy = 0;

    // The angle's scale is as the saver always had it: a random
    // direction all the same.
    const double a = double(rand15() % 359) * 2.0 / 3.14159265358979;
    initvx = int(std::cos(a) * 10.0);
    initvy = int(std::sin(a) * 10.0);

    // The remainder keeps the sign of the random value.
    const int W = screen_w - picw, H = screen_h - pich;
    if (amode == 1 || amode == 2 || amode == 4) {
        initpx = W == 0 ? 0 : rand15() % W;
        initpy = H == 0 ? 0 : rand15() % H;
    } else if (amode == 3) {
        initpx = W / 2;
        initpy = H / 2;
    }

    currvx = initvx;
    currvy = initvy;
    currpx = prevpx = initpx;
    currpy = prevpy = initpy;
}

namespace {

// Past an edge on one axis: back to where it was, turned round, one step
// the other way, and the other axis's speed nudged by -2..2.
void turn_at_edge(int& pos, int prev, int& vel, int& other_vel) {
    pos = prev;
    vel = -vel;
    const int up = rand15() % 3;
    const int down = rand15() % 3;
    other_vel = other_vel + up - down;
    pos += vel;
}

}  // namespace

void playlist_bounce(int screen_w, int screen_h) {
    const int W = screen_w - picw, H = screen_h - pich;
    // A picture that does not fit on an axis stays put on it: it would
    // bounce (and in mode 2 turn the camera back) on every frame.
    prevpx = currpx;
    prevpy = currpy;
    if (W > 0) currpx += currvx;
    if (H > 0) currpy += currvy;

    if (W > 0 && (currpx > W || currpx < 0)) {
        turn_at_edge(currpx, prevpx, currvx, currvy);
        if (amode == 2) {
            CamRotRate = -CamRotRate;
            litsp = -litsp;
        }
    }
    if (H > 0 && (currpy > H || currpy < 0)) turn_at_edge(currpy, prevpy, currvy, currvx);
}

void playlist_reset() {
    noent = 1;
    for (int i = 0; i < kMaxEntries; i++) fna[i].clear(), pma[i].clear();
    curent = 0;
    seqm = 0;
    aspeed = 10;
    anim_reset();
    initpx = initpy = initvx = initvy = 0;
    currpx = currpy = prevpx = prevpy = currvx = currvy = 0;
    openpath.clear();
}

}  // namespace kmx

// Stand-in until the playlist exists: one empty entry, never switching again.
#include "app/playlist.h"

namespace kmx {

int noent = 1;
std::string fna[kMaxEntries];
std::string pma[kMaxEntries];
int curent = 0;
int seqm = 0;
int aspeed = 10;
int amode = 3, dsizex = 320, dsizey = 200, ddur = 0, useod = 1, zoomm = 1, zoomf = 0;
int camsa = 0, camsp = 0, camat = 0, litsa = 0, litsp = 0, litat = 0;
int initpx = 0, initpy = 0, initvx = 0, initvy = 0;
int currpx = 0, currpy = 0, prevpx = 0, prevpy = 0, currvx = 0, currvy = 0;
float cam2tar = 0.0f, camzrate = 0.0f, camzfact = 1.0f;

static bool switched = false;

void playlist_load() {}
void playlist_first() { curent = 0; }
bool playlist_switch_due(uint32_t) { return !switched; }
void playlist_switch() { switched = true; }
void playlist_place(int screen_w, int screen_h) {
    currpx = prevpx = (screen_w - dsizex) / 2;
    currpy = prevpy = (screen_h - dsizey) / 2;
}
void playlist_bounce(int, int) {}
void anim_before_frame() {}
void anim_after_frame() {}

}  // namespace kmx

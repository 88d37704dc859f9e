// settings.h -- settings mode: the playlist dialog "DIALOGPREF", the entry
// dialog "CFGENT", the directory dialog "DIASET", and the save of the INI.
//
// The dialogs edit the playlist's globals (app/playlist.h: noent, fna, pma,
// aspeed, seqm, amode .. litat), iminv (dib/framebuf.h) and the directories
// (scene/settings.h). Nothing reaches the INI until the playlist dialog ends
// with OK; then the whole save is one atomic replacement of the file. The
// playlist dialog's preview pane plays the selected entry, or the entry being
// edited as it stands (app/preview.h); it writes nothing.
#pragma once
#include <cstdint>
#include <string>

#include "platform/dialog.h"

namespace kmx {

extern std::string nentn;               // file name edited in "CFGENT"; "" = the entry stays unchanged
extern int nSelection;                  // selected row of the playlist box; 0 at start, -1 none
extern int canall;                      // 1: "DIALOGPREF" was left without OK

// Longest scene path an entry holds: any real path (PATH_MAX).
constexpr size_t kEntryNameMax = 4095;

// The controls of the three dialogs, by the ids they have always had.
namespace pref {                        // "DIALOGPREF"
enum : int {
    Cancel = plat::kCancelId, Random = 14, Ordered = 15, Setup = 16, Normal = 17, Inverted = 18,
    Ok = 200, List = 201, Add = 202, Edit = 203, Delete = 204,
    Message = 205,                      // our line for the playlist's own messages
    Preview = 206,                      // the pane where the selected entry plays
    Speed = 423, Help = 431,
};
}  // namespace pref
namespace cfgent {                      // "CFGENT"
enum : int {
    Ok = 1, Cancel = plat::kCancelId, Browse = 13,
    ZoomNone = 14, ZoomX2 = 15, ZoomX3 = 16, ZoomFast = 17,
    File = 45,
    Bounce = 415, BounceReverse = 416, Center = 417, Random = 418, Arrayed = 419, FullScreen = 420,
    Duration = 421, CameraAngle = 422, CameraSpeed = 423, CameraAltitude = 424,
    LightAngle = 425, LightSpeed = 426, LightAltitude = 427, ObjectDefaults = 428,
    SizeX = 429, SizeY = 430, Help = 431,
};
}  // namespace cfgent
namespace diaset {                      // "DIASET"
enum : int {
    Ok = 1, Cancel = plat::kCancelId, MapsDirectory = 19, BackgroundMap = 20, InstallDirectory = 45,
    Help = 431,
};
}  // namespace diaset

long Dialogpref(plat::Dialog* hDlg, plat::DialogMsg wMess, uintptr_t wParam, intptr_t lParam);
long Diacfg1(plat::Dialog* hDlg, plat::DialogMsg wMess, uintptr_t wParam, intptr_t lParam);
long Diaset(plat::Dialog* hDlg, plat::DialogMsg wMess, uintptr_t wParam, intptr_t lParam);

const plat::DialogTemplate& dialogpref_template();
const plat::DialogTemplate& cfgent_template();
const plat::DialogTemplate& diaset_template();

// The text the playlist dialog shows when Add finds 100 entries.
inline constexpr const char* kPlaylistFull = "Playlist full: 100 entries. Delete one first.";

// The 13 entry parameters as an "EntryPM" string.
std::string entry_parameters();

// Puts the settings' globals back to their values at process start.
void settings_reset();

}  // namespace kmx

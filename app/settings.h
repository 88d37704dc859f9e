// settings.h -- settings mode: the playlist dialog "DIALOGPREF", the entry
// dialog "CFGENT", the directory dialog "DIASET", and the save of the INI.
//
// The dialogs edit the playlist's globals (app/playlist.h: noent, fna, pma,
// aspeed, seqm, amode .. litat), iminv (dib/framebuf.h) and the directories
// (scene/settings.h). Nothing reaches the INI until the playlist dialog ends
// with OK; then the whole save is one atomic replacement of the file.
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

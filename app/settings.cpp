// settings.cpp -- the three settings dialogs, their templates and the save
// of the INI when the playlist dialog ends with OK.
#include "app/settings.h"

#include <cstdio>

#include "app/anim/anim.h"
#include "app/app.h"
#include "app/playlist.h"
#include "dib/framebuf.h"
#include "platform/dialog.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "scene/settings.h"

namespace kmx {

std::string nentn;
int nSelection = 0;
int canall = 0;

void settings_reset() {
    nentn.clear();
    nSelection = 0;
    canall = 0;
}

namespace {

using plat::ControlTemplate;
using plat::ControlType;
using plat::DialogMsg;

constexpr int kNoId = -1;
constexpr size_t kEntryCapacity = kEntryNameMax + 1;   // a whole path and its terminator
constexpr int kStatusId = 205;                         // our line for the playlist's own messages

ControlTemplate ctl(ControlType type, int id, const char* text, int x, int y, int w, int h,
                    unsigned style = 0, int group = 0, size_t max_length = 0) {
    ControlTemplate c;
    c.type = type;
    c.id = id;
    c.text = text;
    c.x = x, c.y = y, c.w = w, c.h = h;
    c.style = style;
    c.radio_group = group;
    c.max_length = max_length;
    return c;
}

ControlTemplate button(int id, const char* text, int x, int y, int w, int h, unsigned style = 0) {
    return ctl(ControlType::Button, id, text, x, y, w, h, style);
}
ControlTemplate edit(int id, int x, int y, int w, int h, size_t max_length = 0) {
    return ctl(ControlType::Edit, id, "", x, y, w, h, 0, 0, max_length);
}
ControlTemplate label(const char* text, int x, int y, int w, int h, unsigned style = 0) {
    return ctl(ControlType::Label, kNoId, text, x, y, w, h, style);
}
ControlTemplate radio(int id, const char* text, int group, int x, int y, int w, int h,
                      unsigned style = 0) {
    return ctl(ControlType::Radio, id, text, x, y, w, h, style, group);
}
ControlTemplate check(int id, const char* text, int x, int y, int w, int h) {
    return ctl(ControlType::CheckBox, id, text, x, y, w, h);
}
ControlTemplate frame(const char* text, int x, int y, int w, int h) {
    return ctl(ControlType::Frame, kNoId, text, x, y, w, h);
}

int limit(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The typed number of an edit ("no number" reads 0), limited; the edit
// itself keeps what was typed.
int read_limited(plat::Dialog* d, int id, int lo, int hi) { return limit(plat::item_int(d, id), lo, hi); }

std::string help_file() { return plat::join_path(instdir, "KALMIRAX.HLP"); }

// Row k of the playlist box stands for the (k+1)-th entry with a name; -1
// when the row does not exist (no selection, or past the last row).
int entry_of_row(int row) {
    if (row < 0) return -1;
    int k = 0;
    for (int i = 0; i < noent; i++) {
        if (fna[i].empty()) continue;
        if (k++ == row) return i;
    }
    return -1;
}

void fill_playlist_box(plat::Dialog* d) {
    plat::set_redraw(d, 201, false);
    plat::list_reset(d, 201);
    for (int i = 0; i < noent; i++)
        if (!fna[i].empty()) plat::list_add(d, 201, fna[i]);
    plat::set_redraw(d, 201, true);
}

// Shows which row Edit and Delete would act on (selecting from the program
// does not notify, so nSelection stays as it is).
void show_selection(plat::Dialog* d) { plat::list_select(d, 201, nSelection); }

// Drops the slots Delete left empty, keeping the order of the rest: rows
// stand for named entries in order, so no row changes its meaning.
void compact_playlist() {
    int j = 0;
    for (int i = 0; i < noent; i++) {
        if (fna[i].empty()) continue;
        if (j != i) {
            fna[j] = std::move(fna[i]);
            pma[j] = std::move(pma[i]);
        }
        j++;
    }
    for (int i = j; i < noent; i++) fna[i].clear(), pma[i].clear();
    noent = j;
}

void add_entry(plat::Dialog* d) {
    if (noent >= kMaxEntries) compact_playlist();
    if (noent >= kMaxEntries) {
        plat::set_item_text(d, kStatusId, kPlaylistFull);
        return;
    }
    plat::set_item_text(d, kStatusId, "");
    nentn.clear();
    plat::run_dialog(cfgent_template(), Diacfg1, d);
    plat::repaint_dialog(d);
    if (nentn.empty()) return;
    plat::list_add(d, 201, nentn);
    fna[noent] = nentn;
    pma[noent] = entry_parameters();
    noent++;
}

void edit_entry(plat::Dialog* d) {
    const int k = entry_of_row(nSelection);
    if (k < 0) return;
    nentn = fna[k];
    entrypm_apply(pma[k].c_str());
    plat::run_dialog(cfgent_template(), Diacfg1, d);
    plat::repaint_dialog(d);
    if (!nentn.empty()) {
        fna[k] = nentn;
        pma[k] = entry_parameters();
    }
    fill_playlist_box(d);
    show_selection(d);
}

void delete_entry(plat::Dialog* d) {
    const int k = entry_of_row(nSelection);
    if (k < 0) return;
    plat::list_delete(d, 201, nSelection);
    fna[k].clear();
    show_selection(d);
}

// Writes the whole playlist and the options in one replacement of the
// file: a save cut short leaves the old file exactly as it was.
bool save_settings() {
    std::vector<plat::IniSetting> all;
    auto put = [&](const char* section, const std::string& key, const std::string& value) {
        all.push_back({section, key, value});
    };
    auto put_int = [&](const char* section, const std::string& key, int value) {
        put(section, key, std::to_string(value));
    };
    int written = 0;
    for (int i = 0; i < noent; i++) {
        if (fna[i].empty()) continue;
        put("Entries", entry_key("EntryFN", written), fna[i]);
        put("Entries", entry_key("EntryPM", written), pma[i]);
        written++;
    }
    // An empty playlist is still read as one entry: make that entry empty,
    // or an entry saved earlier would play again.
    if (written == 0) {
        put("Entries", entry_key("EntryFN", 0), "");
        put("Entries", entry_key("EntryPM", 0), "");
    }
    put_int("Global", "NoOfEntries", written);
    put_int("Global", "Speed", aspeed);
    put_int("Global", "Sequence", seqm);
    put_int("Misc", "Normal", iminv);
    put("Misc", "BackgroundMap", sbackgroundbmp);
    put("Misc", "MapsDirectory", mapsdir);
    put("Misc", "InstallDirectory", instdir);

    return plat::ini_write_all(kIniFile, all);
}

}  // namespace

std::string entry_parameters() {
    char s[160];
    std::snprintf(s, sizeof s, "%i,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i", amode, dsizex, dsizey, ddur,
                  useod, zoomm, zoomf, camsa, camsp, camat, litsa, litsp, litat);
    return s;
}

// ---- templates ----
// Pixels at the desktop's usual 14-pixel font. Frames come before what they
// hold (drawn first); the order of the rest is the order Tab visits them.

const plat::DialogTemplate& dialogpref_template() {
    static const plat::DialogTemplate t{
        "DIALOGPREF",
        "Kalmirax",
        640,
        340,
        {
            ctl(ControlType::ListBox, 201, "", 10, 10, 500, 186),
            button(202, "ADD", 522, 10, 108, 28),
            button(203, "EDIT", 522, 44, 108, 28),
            button(204, "DELETE", 522, 78, 108, 28),
            button(16, "Setup", 522, 128, 108, 28),
            ctl(ControlType::Label, kStatusId, "", 10, 200, 500, 22),
            label("Speed", 10, 232, 100, 22),
            edit(423, 10, 256, 60, 26),
            label("Seqence", 150, 232, 100, 22),
            radio(14, "Random", 1, 150, 256, 110, 24),
            radio(15, "Ordered", 1, 150, 282, 110, 24),
            label("Display", 290, 232, 100, 22),
            radio(17, "Normal", 2, 290, 256, 110, 24),
            radio(18, "Inverted", 2, 290, 282, 110, 24),
            button(200, "OK", 522, 232, 108, 28, plat::kDefault),
            button(2, "Cancel", 522, 266, 108, 28),
            button(431, "Help", 522, 300, 108, 28),
        },
    };
    return t;
}

const plat::DialogTemplate& cfgent_template() {
    static const plat::DialogTemplate t{
        "CFGENT",
        "Add KMX File",
        520,
        410,
        {
            label("File", 10, 12, 40, 26),
            edit(45, 52, 12, 356, 26, kEntryNameMax),
            button(13, "Browse", 418, 11, 92, 28),
            frame("Screen Animation", 10, 46, 500, 92),
            radio(415, "Bounce", 1, 22, 68, 150, 24),
            radio(416, "Bounce and Rev.", 1, 180, 68, 160, 24),
            radio(417, "Center", 1, 350, 68, 150, 24),
            radio(418, "Random", 1, 22, 98, 150, 24),
            radio(419, "Arrayed", 1, 180, 98, 160, 24, plat::kDisabled),
            radio(420, "Full screen", 1, 350, 98, 150, 24),
            label("Duration", 10, 148, 72, 26),
            edit(421, 84, 148, 44, 26),
            label("Min.", 132, 148, 40, 26),
            label("X-size", 186, 148, 60, 26, plat::kAlignRight),
            edit(429, 250, 148, 60, 26),
            label("Y-size", 326, 148, 60, 26, plat::kAlignRight),
            edit(430, 390, 148, 60, 26),
            frame("Object Animation", 10, 184, 500, 178),
            check(428, "Use Object Defaults", 22, 206, 200, 24),
            frame("Zoom", 22, 236, 130, 116),
            radio(14, "None", 2, 34, 256, 100, 22),
            radio(15, "X2", 2, 34, 278, 100, 22),
            radio(16, "X3", 2, 34, 300, 100, 22),
            check(17, "Fast", 34, 324, 100, 22),
            frame("Camera", 162, 236, 170, 116),
            label("Start Angle", 170, 256, 94, 26),
            edit(422, 266, 256, 56, 26),
            label("Speed", 170, 286, 94, 26),
            edit(423, 266, 286, 56, 26),
            label("Altitude", 170, 316, 94, 26),
            edit(424, 266, 316, 56, 26),
            frame("Light", 342, 236, 160, 116),
            label("Start Angle", 350, 256, 94, 26),
            edit(425, 444, 256, 52, 26),
            label("Speed", 350, 286, 94, 26),
            edit(426, 444, 286, 52, 26),
            label("Altitude", 350, 316, 94, 26),
            edit(427, 444, 316, 52, 26),
            button(1, "OK", 230, 372, 88, 28, plat::kDefault),
            button(2, "Cancel", 326, 372, 88, 28),
            button(431, "Help", 422, 372, 88, 28),
        },
    };
    return t;
}

const plat::DialogTemplate& diaset_template() {
    static const plat::DialogTemplate t{
        "DIASET",
        "Kalmirax - Setup",
        520,
        154,
        {
            label("Install Directory", 10, 12, 134, 26),
            edit(45, 148, 12, 362, 26),
            label("Maps Directory", 10, 46, 134, 26),
            edit(19, 148, 46, 362, 26),
            label("Background Map", 10, 80, 134, 26),
            edit(20, 148, 80, 362, 26),
            button(1, "OK", 230, 116, 88, 28, plat::kDefault),
            button(2, "Cancel", 326, 116, 88, 28),
            button(431, "Help", 422, 116, 88, 28),
        },
    };
    return t;
}

// ---- the playlist dialog ----

long Dialogpref(plat::Dialog* hDlg, DialogMsg wMess, uintptr_t wParam, intptr_t) {
    switch (wMess) {
    case DialogMsg::Init: {
        canall = 1;                     // until OK says otherwise
        const plat::IniSnapshot ini(kIniFile);   // one parse for all the entries
        noent = limit(ini.get_int("Global", "NoOfEntries", 0), 1, kMaxEntries);
        aspeed = ini.get_int("Global", "Speed", 10);
        seqm = ini.get_int("Global", "Sequence", 0);
        amode = 1, dsizex = 100, dsizey = 100, ddur = 5, useod = 0, zoomm = 1, zoomf = 0;
        camsa = camsp = camat = litsa = litsp = litat = 0;
        plat::set_item_int(hDlg, 423, aspeed);
        plat::check_radio(hDlg, 14, 15, seqm == 0 ? 14 : 15);
        plat::check_radio(hDlg, 17, 18, iminv == 1 ? 17 : 18);
        plat::set_redraw(hDlg, 201, false);
        for (int i = 0; i < noent; i++) {
            fna[i] = ini.get_string("Entries", entry_key("EntryFN", i), "", plat::kNoLimit);
            pma[i] = ini.get_string("Entries", entry_key("EntryPM", i), "", kParamCapacity);
            entrypm_apply(pma[i].c_str());
            if (!fna[i].empty()) plat::list_add(hDlg, 201, fna[i]);
        }
        for (int i = noent; i < kMaxEntries; i++) fna[i].clear(), pma[i].clear();
        plat::set_redraw(hDlg, 201, true);
        nSelection = 0;
        show_selection(hDlg);
        return 1;
    }
    case DialogMsg::Command:
        switch (int(wParam)) {
        case 201: nSelection = plat::list_selection(hDlg, 201); break;
        case 202: add_entry(hDlg); break;
        case 203: edit_entry(hDlg); break;
        case 204: delete_entry(hDlg); break;
        case 16:
            plat::run_dialog(diaset_template(), Diaset, hDlg);
            plat::repaint_dialog(hDlg);
            break;
        case 423: aspeed = read_limited(hDlg, 423, 1, 18); break;
        case 14: seqm = 0; break;
        case 15: seqm = 1; break;
        case 17: iminv = 1; break;
        case 18: iminv = 0; break;
        case 200:
            // Saved before the dialog goes: a save that fails (a read-only
            // folder, a full disk) is said here and the dialog stays, so
            // nothing typed is lost and the user can try again.
            if (!save_settings()) {
                plat::message_box(nullptr, "The settings could not be saved: " + plat::ini_last_error(),
                                  "Kalmirax", plat::BoxButtons::Ok, plat::BoxIcon::Stop);
                break;
            }
            canall = 0;
            plat::end_dialog(hDlg, 1);
            break;
        case 2:
            canall = 1;
            plat::end_dialog(hDlg, 0);
            break;
        case 431: plat::open_help_index(hDlg, help_file()); break;
        default: break;
        }
        return 1;
    case DialogMsg::Destroy:
        Configuring = 1;
        return 1;
    }
    return 0;
}

// ---- the entry dialog ----

long Diacfg1(plat::Dialog* hDlg, DialogMsg wMess, uintptr_t wParam, intptr_t) {
    switch (wMess) {
    case DialogMsg::Init:
        plat::set_caption(hDlg, "Add KMX File");
        entrypm_limit();
        {
            // Showing a value notifies as typing would: each handler reads
            // its edit back, which changes nothing now that all are limited.
            const int v[] = {ddur, dsizex, dsizey, camsa, camsp, camat, litsa, litsp, litat};
            const int ids[] = {421, 429, 430, 422, 423, 424, 425, 426, 427};
            plat::set_item_text(hDlg, 45, nentn);
            for (int i = 0; i < 9; i++) plat::set_item_int(hDlg, ids[i], v[i]);
        }
        plat::check_item(hDlg, 428, useod != 0);
        plat::check_item(hDlg, 17, zoomf != 0);
        plat::check_radio(hDlg, 14, 16, zoomm == 1 ? 14 : zoomm == 2 ? 15 : 16);
        plat::check_radio(hDlg, 415, 420, amode >= 1 && amode <= 5 ? 414 + amode : 420);
        return 1;
    case DialogMsg::Command:
        switch (int(wParam)) {
        case 45: nentn = plat::item_text(hDlg, 45, kEntryCapacity); break;
        case 13: {
            std::string chosen;
            if (plat::open_file_dialog(hDlg, {"KMXs", "*.kmx"},
                                       plat::kHideReadOnly | plat::kPathMustExist | plat::kFileMustExist,
                                       &chosen)) {
                nentn = chosen;
                plat::set_item_text(hDlg, 45, chosen);
            }
            break;
        }
        case 415: amode = 1; break;
        case 416: amode = 2; break;
        case 417: amode = 3; break;
        case 418: amode = 4; break;
        case 419: amode = 5; break;
        case 420: amode = 6; break;
        case 421: ddur = read_limited(hDlg, 421, 1, 15); break;
        case 429: dsizex = read_limited(hDlg, 429, 32, 2048); break;
        case 430: dsizey = read_limited(hDlg, 430, 32, 2048); break;
        case 428: useod = plat::item_checked(hDlg, 428) ? 1 : 0; break;
        case 14: zoomm = 1; break;
        case 15: zoomm = 2; break;
        case 16: zoomm = 3; break;
        case 17: zoomf = plat::item_checked(hDlg, 17) ? 1 : 0; break;
        case 422: camsa = read_limited(hDlg, 422, 0, 359); break;
        case 423: camsp = read_limited(hDlg, 423, -30, 30); break;
        case 424: camat = read_limited(hDlg, 424, -90, 90); break;
        case 425: litsa = read_limited(hDlg, 425, 0, 359); break;
        case 426: litsp = read_limited(hDlg, 426, -30, 30); break;
        case 427: litat = read_limited(hDlg, 427, -90, 90); break;
        case 1: plat::end_dialog(hDlg, 1); break;
        case 2:
            nentn.clear();
            plat::end_dialog(hDlg, 0);
            break;
        case 431: plat::open_help_index(hDlg, help_file()); break;
        default: break;
        }
        return 1;
    case DialogMsg::Destroy: return 1;
    }
    return 0;
}

// ---- the directory dialog ----

long Diaset(plat::Dialog* hDlg, DialogMsg wMess, uintptr_t wParam, intptr_t) {
    switch (wMess) {
    case DialogMsg::Init:
        plat::set_item_text(hDlg, 45, instdir);
        plat::set_item_text(hDlg, 19, mapsdir);
        plat::set_item_text(hDlg, 20, sbackgroundbmp);
        return 1;
    case DialogMsg::Command:
        switch (int(wParam)) {
        case 1:
            // Whole paths: a directory is as long as it is.
            instdir = plat::item_text(hDlg, 45);
            mapsdir = plat::item_text(hDlg, 19);
            sbackgroundbmp = plat::item_text(hDlg, 20);
            plat::end_dialog(hDlg, 1);
            break;
        case 2: plat::end_dialog(hDlg, 0); break;
        case 431: plat::open_help_index(hDlg, help_file()); break;
        default: break;
        }
        return 1;
    case DialogMsg::Destroy: return 1;
    }
    return 0;
}

int Dialogpref_run(plat::Window*) {
    const int code = plat::run_dialog(dialogpref_template(), Dialogpref);
    // A dialog that could not be shown never closed: settings mode ends all the same.
    if (code < 0) Configuring = 1;
    return code;
}

}  // namespace kmx

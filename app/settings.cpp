// settings.cpp -- the three settings dialogs' procedures and the save of the
// INI when the playlist dialog ends with OK (the templates: templates.cpp).
#include "app/settings.h"

#include <cstdio>

#include "app/anim/anim.h"
#include "app/app.h"
#include "app/playlist.h"
#include "app/preview.h"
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

using plat::DialogMsg;

constexpr size_t kEntryCapacity = kEntryNameMax + 1;   // a whole path and its terminator

int limit(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The typed number of an edit ("no number" reads 0), limited; the edit
// itself keeps what was typed.
int read_limited(plat::Dialog* d, int id, int lo, int hi) { return limit(plat::item_int(d, id), lo, hi); }

std::string help_file() { return plat::join_path(instdir, "KALMIRAX.HLP"); }

bool editing = false;                   // the entry dialog is open over the playlist dialog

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
    plat::set_redraw(d, pref::List, false);
    plat::list_reset(d, pref::List);
    for (int i = 0; i < noent; i++)
        if (!fna[i].empty()) plat::list_add(d, pref::List, fna[i]);
    plat::set_redraw(d, pref::List, true);
}

// Shows which row Edit and Delete would act on (selecting from the program
// does not notify, so nSelection stays as it is).
void show_selection(plat::Dialog* d) { plat::list_select(d, pref::List, nSelection); }

// One frame of the preview: the entry being edited as its dialog shows it,
// else the selected entry as saved in the playlist.
void show_preview(plat::Dialog* d) {
    const plat::ControlTemplate* pane = nullptr;
    for (const plat::ControlTemplate& c : dialogpref_template().controls)
        if (c.id == pref::Preview) pane = &c;
    if (!pane) return;
    if (editing) {
        preview_frame(d, pref::Preview, pane->w, pane->h, nentn, entry_parameters(), true);
        return;
    }
    const int k = entry_of_row(nSelection);
    preview_frame(d, pref::Preview, pane->w, pane->h, k < 0 ? std::string() : fna[k],
                  k < 0 ? std::string() : pma[k], false);
}

// The preview plays at the saver's frame rate.
void time_preview(plat::Dialog* d) { plat::set_item_timer(d, pref::Preview, frame_interval(aspeed)); }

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
        plat::set_item_text(d, pref::Message, kPlaylistFull);
        return;
    }
    plat::set_item_text(d, pref::Message, "");
    nentn.clear();
    editing = true;
    plat::run_dialog(cfgent_template(), Diacfg1, d);
    editing = false;
    plat::repaint_dialog(d);
    if (nentn.empty()) return;
    plat::list_add(d, pref::List, nentn);
    fna[noent] = nentn;
    pma[noent] = entry_parameters();
    noent++;
}

void edit_entry(plat::Dialog* d) {
    const int k = entry_of_row(nSelection);
    if (k < 0) return;
    nentn = fna[k];
    entrypm_apply(pma[k].c_str());
    editing = true;
    plat::run_dialog(cfgent_template(), Diacfg1, d);
    editing = false;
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
    plat::list_delete(d, pref::List, nSelection);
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

// ---- the playlist dialog ----

long Dialogpref(plat::Dialog* hDlg, DialogMsg wMess, uintptr_t wParam, intptr_t lParam) {
    switch (wMess) {
    case DialogMsg::Init: {
        canall = 1;                     // until OK says otherwise
        const plat::IniSnapshot ini(kIniFile);   // one parse for all the entries
        noent = limit(ini.get_int("Global", "NoOfEntries", 0), 1, kMaxEntries);
        aspeed = ini.get_int("Global", "Speed", 10);
        seqm = ini.get_int("Global", "Sequence", 0);
        amode = 1, dsizex = 100, dsizey = 100, ddur = 5, useod = 0, zoomm = 1, zoomf = 0;
        camsa = camsp = camat = litsa = litsp = litat = 0;
        plat::set_item_int(hDlg, pref::Speed, aspeed);
        plat::check_radio(hDlg, pref::Random, pref::Ordered, seqm == 0 ? pref::Random : pref::Ordered);
        plat::check_radio(hDlg, pref::Normal, pref::Inverted, iminv == 1 ? pref::Normal : pref::Inverted);
        plat::set_redraw(hDlg, pref::List, false);
        for (int i = 0; i < noent; i++) {
            fna[i] = ini.get_string("Entries", entry_key("EntryFN", i), "", plat::kNoLimit);
            pma[i] = ini.get_string("Entries", entry_key("EntryPM", i), "", kParamCapacity);
            entrypm_apply(pma[i].c_str());
            if (!fna[i].empty()) plat::list_add(hDlg, pref::List, fna[i]);
        }
        for (int i = noent; i < kMaxEntries; i++) fna[i].clear(), pma[i].clear();
        plat::set_redraw(hDlg, pref::List, true);
        nSelection = 0;
        show_selection(hDlg);
        editing = false;
        time_preview(hDlg);
        return 1;
    }
    case DialogMsg::Command:
        switch (int(wParam)) {
        case pref::List: nSelection = plat::list_selection(hDlg, pref::List); break;
        case pref::Add: add_entry(hDlg); break;
        case pref::Edit: edit_entry(hDlg); break;
        case pref::Delete: delete_entry(hDlg); break;
        case pref::Setup:
            plat::run_dialog(diaset_template(), Diaset, hDlg);
            plat::repaint_dialog(hDlg);
            break;
        case pref::Speed:
            aspeed = read_limited(hDlg, pref::Speed, 1, 18);
            time_preview(hDlg);
            break;
        case pref::Preview:
            if (lParam == intptr_t(plat::Notify::Timer)) show_preview(hDlg);
            break;
        case pref::Random: seqm = 0; break;
        case pref::Ordered: seqm = 1; break;
        case pref::Normal: iminv = 1; break;
        case pref::Inverted: iminv = 0; break;
        case pref::Ok:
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
        case pref::Cancel:
            canall = 1;
            plat::end_dialog(hDlg, 0);
            break;
        case pref::Help: plat::open_help_index(hDlg, help_file()); break;
        default: break;
        }
        return 1;
    case DialogMsg::Destroy:
        preview_stop();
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
            const int ids[] = {cfgent::Duration,    cfgent::SizeX,          cfgent::SizeY,
                               cfgent::CameraAngle, cfgent::CameraSpeed,    cfgent::CameraAltitude,
                               cfgent::LightAngle,  cfgent::LightSpeed,     cfgent::LightAltitude};
            plat::set_item_text(hDlg, cfgent::File, nentn);
            for (int i = 0; i < 9; i++) plat::set_item_int(hDlg, ids[i], v[i]);
        }
        plat::check_item(hDlg, cfgent::ObjectDefaults, useod != 0);
        plat::check_item(hDlg, cfgent::ZoomFast, zoomf != 0);
        plat::check_radio(hDlg, cfgent::ZoomNone, cfgent::ZoomX3,
                          zoomm == 1 ? cfgent::ZoomNone : zoomm == 2 ? cfgent::ZoomX2 : cfgent::ZoomX3);
        plat::check_radio(hDlg, cfgent::Bounce, cfgent::FullScreen,
                          amode >= 1 && amode <= 5 ? cfgent::Bounce - 1 + amode : cfgent::FullScreen);
        return 1;
    case DialogMsg::Command:
        switch (int(wParam)) {
        case cfgent::File: nentn = plat::item_text(hDlg, cfgent::File, kEntryCapacity); break;
        case cfgent::Browse: {
            std::string chosen;
            if (plat::open_file_dialog(hDlg, {"KMXs", "*.kmx"},
                                       plat::kHideReadOnly | plat::kPathMustExist | plat::kFileMustExist,
                                       &chosen)) {
                nentn = chosen;
                plat::set_item_text(hDlg, cfgent::File, chosen);
            }
            break;
        }
        case cfgent::Bounce: amode = 1; break;
        case cfgent::BounceReverse: amode = 2; break;
        case cfgent::Center: amode = 3; break;
        case cfgent::Random: amode = 4; break;
        case cfgent::Arrayed: amode = 5; break;
        case cfgent::FullScreen: amode = 6; break;
        case cfgent::Duration: ddur = read_limited(hDlg, cfgent::Duration, 1, 15); break;
        case cfgent::SizeX: dsizex = read_limited(hDlg, cfgent::SizeX, 32, 2048); break;
        case cfgent::SizeY: dsizey = read_limited(hDlg, cfgent::SizeY, 32, 2048); break;
        case cfgent::ObjectDefaults: useod = plat::item_checked(hDlg, cfgent::ObjectDefaults) ? 1 : 0; break;
        case cfgent::ZoomNone: zoomm = 1; break;
        case cfgent::ZoomX2: zoomm = 2; break;
        case cfgent::ZoomX3: zoomm = 3; break;
        case cfgent::ZoomFast: zoomf = plat::item_checked(hDlg, cfgent::ZoomFast) ? 1 : 0; break;
        case cfgent::CameraAngle: camsa = read_limited(hDlg, cfgent::CameraAngle, 0, 359); break;
        case cfgent::CameraSpeed: camsp = read_limited(hDlg, cfgent::CameraSpeed, -30, 30); break;
        case cfgent::CameraAltitude: camat = read_limited(hDlg, cfgent::CameraAltitude, -90, 90); break;
        case cfgent::LightAngle: litsa = read_limited(hDlg, cfgent::LightAngle, 0, 359); break;
        case cfgent::LightSpeed: litsp = read_limited(hDlg, cfgent::LightSpeed, -30, 30); break;
        case cfgent::LightAltitude: litat = read_limited(hDlg, cfgent::LightAltitude, -90, 90); break;
        case cfgent::Ok: plat::end_dialog(hDlg, 1); break;
        case cfgent::Cancel:
            nentn.clear();
            plat::end_dialog(hDlg, 0);
            break;
        case cfgent::Help: plat::open_help_index(hDlg, help_file()); break;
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
        plat::set_item_text(hDlg, diaset::InstallDirectory, instdir);
        plat::set_item_text(hDlg, diaset::MapsDirectory, mapsdir);
        plat::set_item_text(hDlg, diaset::BackgroundMap, sbackgroundbmp);
        return 1;
    case DialogMsg::Command:
        switch (int(wParam)) {
        case diaset::Ok:
            // Whole paths: a directory is as long as it is.
            instdir = plat::item_text(hDlg, diaset::InstallDirectory);
            mapsdir = plat::item_text(hDlg, diaset::MapsDirectory);
            sbackgroundbmp = plat::item_text(hDlg, diaset::BackgroundMap);
            plat::end_dialog(hDlg, 1);
            break;
        case diaset::Cancel: plat::end_dialog(hDlg, 0); break;
        case diaset::Help: plat::open_help_index(hDlg, help_file()); break;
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

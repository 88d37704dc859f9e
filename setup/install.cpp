// install.cpp -- the installation steps and their unattended form. The
// dialogs are dialogs.cpp's, the main window's picture picture.cpp's.
#include "setup/install.h"

#include <fcntl.h>
#ifndef _WIN32
#include <sys/file.h>
#endif
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <iostream>

#include "io/files.h"
#include "io/system.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "setup/manifest.h"
#include "setup/szdd.h"

namespace kmx::setup {

namespace {


constexpr char kProbe[] = "VORNTEST.QQQ";

bool same_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The probe: a file made in dir only to learn that dir takes new files.
// Created exclusively, so a user's own file of that name is never touched;
// when one is there, a probe of a unique name stands in for it. Returns the
// probe's path, "" when dir takes no file.
std::string make_probe(const std::string& dir) {
    std::string path = dir + "/" + kProbe;
#ifdef _WIN32
    auto create = [](const std::string& p) {
        HANDLE h = CreateFileW(io::widen(p).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS ? 1 : -1;
        CloseHandle(h);
        return 0;
    };
    int r = create(path);
    for (unsigned i = 0; r == 1 && i < 100; i++) {
        path = dir + "/VORNTEST." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(i);
        r = create(path);
    }
    return r == 0 ? path : "";
#else
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        path = dir + "/VORNTEST.XXXXXX";
        fd = mkstemp(path.data());
    }
    if (fd < 0) return "";
    ::close(fd);
    return path;
#endif
}

}  // namespace

std::string errmsg_text(int errmsg, const std::string& failed_file) {
    switch (errmsg) {
    case kErrCreateDirectory: return "Error in creating Directory";
    case kErrCopy: return "Error in copying " + failed_file;
    case kErrIni: return "Error in writing KALMIRAX.INI";
    default: return "";
    }
}

const std::vector<DistFile>& distribution() {
    static const std::vector<DistFile> files{
#ifdef _WIN32
        {"kalmirax.scr", "", 0755, false, 5},
        {"kalmirax.exe", "", 0755, false, 14},
#else
        {"kalmirax-loader", "", 0755, false, 5},
        {"kalmirax", "", 0755, false, 14},
#endif
        {"KALMIRAX.HLP", "", 0644, false, 0},
        {"README.TXT", "", 0644, true, 0},
        {"BGROUND.BMP", "MAPS", 0644, false, 28},
        {"3D.KMX", "SAMPLES", 0644, false, 30},
        {"HEARTFG.KMX", "SAMPLES", 0644, false, 33},
        {"SPHEREF.KMX", "SAMPLES", 0644, false, 36},
        {"TORUSF.KMX", "SAMPLES", 0644, false, 38},
    };
    return files;
}

std::vector<std::string> extra_maps(const std::string& srcdir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(srcdir.empty() ? "." : srcdir, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (n.size() < 5) continue;
        std::string ext = n.substr(n.size() - 4);
        if (!same_ignoring_case(ext, ".BM_") && !same_ignoring_case(ext, ".BMP")) continue;
        if (ext.back() == '_') n.back() = ext[2] == 'm' ? 'p' : 'P';
        if (same_ignoring_case(n, "BGROUND.BMP")) continue;
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string source_name(const DistFile& f) {
    std::string s = f.name;
    if (!f.uncompressed && !s.empty()) s.back() = '_';
    return s;
}

std::string find_in_directory(const std::string& dir, const std::string& name) {
    const std::string exact = plat::join_path(dir.empty() ? "." : dir, name);
    std::error_code ec;
    if (std::filesystem::exists(exact, ec)) return exact;
    for (std::filesystem::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (same_ignoring_case(n, name)) return plat::join_path(dir.empty() ? "." : dir, n);
    }
    return exact;
}

std::string& installed_saver() {
    static std::string path;
    return path;
}

#ifdef _WIN32
bool make_current_saver(const std::string& scr, std::string* why) {
    // The short form where the volume keeps one: the desktop starts the
    // saver from this value, and old readers of it stop at a blank.
    std::wstring path = io::widen(scr);
    if (DWORD n = GetShortPathNameW(path.c_str(), nullptr, 0)) {
        std::wstring s(n, L'\0');
        if (DWORD got = GetShortPathNameW(path.c_str(), s.data(), n); got > 0 && got < n) path.assign(s.data(), got);
    }
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        *why = "cannot open HKEY_CURRENT_USER\\Control Panel\\Desktop";
        return false;
    }
    auto set = [&](const wchar_t* name, const std::wstring& value) {
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              DWORD((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    };
    const bool ok = set(L"SCRNSAVE.EXE", path) && set(L"ScreenSaveActive", L"1");
    RegCloseKey(key);
    if (!ok) *why = "cannot set the screen saver in HKEY_CURRENT_USER\\Control Panel\\Desktop";
    return ok;
}
#else
bool make_current_saver(const std::string&, std::string* why) {
    *why = "no screen saver setting of the desktop to change";
    return false;
}
#endif

std::string default_target() {
#ifdef _WIN32
    // Where a user's own programs go, writable without administrator rights.
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    return plat::join_path(plat::join_path(local ? io::narrow(local) : std::string("C:"), "Programs"), "Kalmirax");
#endif
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data) return plat::join_path(data, "kalmirax");
    const char* home = std::getenv("HOME");
    return plat::join_path(home ? home : "", ".local/share/kalmirax");
}

// ---- the installation ----

bool Installer::target_writable() {
    std::string probe = make_probe(todir);
    if (probe.empty()) {
        if (!ui_->create_directory_dialog(*this)) {
            ui_->repaint();
            return false;                   // back to the directory dialog, no message
        }
        ui_->repaint();
        // Missing parents are made too: on a fresh account the default
        // target's ~/.local/share does not exist yet.
        // Another installer may make it at the same moment: what counts is
        // that it is there afterwards, not who made it.
        std::error_code ec;
        std::filesystem::create_directories(todir, ec);
        if (!ec) probe = make_probe(todir);
        if (probe.empty()) {
            errmsg = kErrCreateDirectory;
            ui_->fault("cannot create the directory " + todir + ": " +
                       std::strerror(ec ? ec.value() : errno ? errno : EACCES));
            return false;
        }
    }
    io::file_remove(probe.c_str());
    return true;
}

bool Installer::has_playlist() {
    const plat::IniSnapshot ini(plat::kIniFile);
    const int n = std::min(ini.get_int("Global", "NoOfEntries", 0), 100);
    for (int i = 0; i < n; i++) {
        char key[24];
        std::snprintf(key, sizeof key, "EntryFN%03d", i);
        if (!ini.get_string("Entries", key, "").empty()) return true;
    }
    return false;
}

bool Installer::write_ini(const std::string& d) {
    // The paths in the system's own spelling (backslashes on Windows).
    const std::string samples = plat::join_path(d, "SAMPLES");
    const std::string maps = plat::join_path(d, "MAPS");
    const std::string bground = plat::join_path(maps, "BGROUND.BMP");
    std::vector<plat::IniSetting> all;
    if (has_playlist()) {
        // A re-installation keeps the user's playlist and options; only the
        // folders move to the new installation. A maps folder or background
        // the user chose (not the old installation's own) stays.
        const plat::IniSnapshot ini(plat::kIniFile);
        const std::string old = ini.get_string("Misc", "InstallDirectory", "");
        const std::string oldmaps = ini.get_string("Misc", "MapsDirectory", "");
        const std::string oldbg = ini.get_string("Misc", "BackgroundMap", "");
        all.push_back({"Misc", "InstallDirectory", d});
        if (oldmaps.empty() || oldmaps == plat::join_path(old, "MAPS")) all.push_back({"Misc", "MapsDirectory", maps});
        if (oldbg.empty() || oldbg == plat::join_path(plat::join_path(old, "MAPS"), "BGROUND.BMP"))
            all.push_back({"Misc", "BackgroundMap", bground});
    } else {
        const std::pair<const char*, std::string> misc[] = {
            {"Normal", "1"},
            {"InstallDirectory", d},
            {"MapsDirectory", maps},
            {"BackgroundMap", bground},
        };
        const std::pair<const char*, std::string> entries[] = {
            {"EntryFN000", plat::join_path(samples, "3D.KMX")},
            {"EntryPM000", "2,350,350,1,0,3,0,0,10,0,270,10,45"},
            {"EntryFN001", plat::join_path(samples, "TORUSF.KMX")},
            {"EntryPM001", "2,400,400,1,0,1,1,0,10,0,270,10,45"},
            {"EntryFN002", plat::join_path(samples, "HEARTFG.KMX")},
            {"EntryPM002", "2,450,450,1,0,3,1,0,10,10,0,0,0"},
        };
        const std::pair<const char*, std::string> global[] = {
            {"NoOfEntries", "3"},
            {"Speed", "10"},
            {"Sequence", "0"},
        };
        for (const auto& [k, v] : misc) all.push_back({"Misc", k, v});
        for (const auto& [k, v] : entries) all.push_back({"Entries", k, v});
        for (const auto& [k, v] : global) all.push_back({"Global", k, v});
    }
    // One replacement of the file: a write that fails leaves the user's INI
    // as it was, not half overwritten.
    const bool ok = plat::ini_write_all(plat::kIniFile, all);
    if (!ok) {
        errmsg = kErrIni;
        ui_->fault(plat::ini_last_error());
    }
    return ok;
}

bool Installer::copy_all() {
    ui_->show_progress();
    ui_->report(1);
    auto refuse = [&](const std::string& name, const std::string& line) {
        errmsg = kErrCopy;
        failed = name;
        ui_->fault(line);
        return false;
    };
    // Every file is read, expanded and checked against the manifest before
    // anything is replaced: a damaged distribution leaves the installation
    // that is there as it was.
    Manifest manifest;
    std::string why;
    if (!read_manifest(srcdir, &manifest, &why)) return refuse(kManifestName, why + "; nothing was installed");
    struct Planned {
        std::string name, dir;
        unsigned mode;
        int report;
        std::vector<uint8_t> bytes;
    };
    std::vector<Planned> plan;
    auto expand = [&](const DistFile& f, const std::string& dir) {
        const std::string source = find_in_directory(srcdir, source_name(f));
        Planned p{f.name, dir, f.mode, f.report, {}};
        if (!expand_file(source, &p.bytes, &why)) return refuse(f.name, why);
        if (manifest.present) {
            const std::string bad = manifest.check(f.name, p.bytes);
            if (!bad.empty()) return refuse(f.name, source + ": " + bad + "; nothing was installed");
        }
        plan.push_back(std::move(p));
        return true;
    };
    for (const DistFile& f : distribution()) {
        if (!expand(f, *f.folder ? todir + "/" + f.folder : todir)) return false;
        if (std::string(f.name) == "BGROUND.BMP") {
            // The maps the sample scenes use.
            for (const std::string& m : extra_maps(srcdir)) {
                DistFile map{m.c_str(), "MAPS", 0644, false, 0};
                // A map the distribution holds plain is read under its own name.
                std::error_code ec;
                map.uncompressed = !std::filesystem::exists(find_in_directory(srcdir, source_name(map)), ec);
                if (!expand(map, todir + "/MAPS")) return false;
            }
        }
    }
    // An INI that is there but cannot be read (a FIFO, a folder, no
    // permission) would fail the last step: say so before anything moves.
    if (!plat::IniSnapshot(plat::kIniFile).readable()) {
        errmsg = kErrIni;
        ui_->fault(plat::ini_path(plat::kIniFile) + " cannot be read; nothing was installed");
        return false;
    }
    for (const Planned& p : plan) {
        if (p.dir != todir) {
            // A folder that cannot be made shows as the fault of the copy into it.
#ifdef _WIN32
            CreateDirectoryW(io::widen(p.dir).c_str(), nullptr);
#else
            ::mkdir(p.dir.c_str(), 0755);
#endif
            if (p.name == "BGROUND.BMP") ui_->report(18);
        }
        io::WriteOptions o;
        o.force_mode = int(p.mode);
        if (!io::write_file_atomic(p.dir + "/" + p.name, p.bytes, &why, o)) return refuse(p.name, why);
        if (p.report) ui_->report(p.report);
    }
    if (!write_ini(todir)) return false;
#ifdef _WIN32
    installed_saver() = plat::join_path(todir, "kalmirax.scr");
    if (ui_->makes_saver_current()) {
        std::string why;
        if (!make_current_saver(installed_saver(), &why)) {
            errmsg = kErrIni;
            ui_->fault(why);
            return false;
        }
        std::printf("The screen saver is now %s\n", installed_saver().c_str());
    }
#endif
    ui_->report(42);
    ui_->report(45);
    return true;
}

#ifdef _WIN32
namespace {
HANDLE target_lock = INVALID_HANDLE_VALUE;
}  // namespace

// The lock is a file in the target opened for no one else to share, gone
// when its holder closes it or ends.
int Installer::take_target_lock() {
    const std::wstring path = io::widen(plat::join_path(todir, ".kalmirax-setup.lock"));
    bool said = false;
    for (;;) {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            target_lock = h;
            return 0;
        }
        if (GetLastError() != ERROR_SHARING_VIOLATION) return -1;   // the copies will say what is wrong
        if (!said)
            std::fprintf(stderr, "kalmirax-setup: another installation into %s is running; waiting for it\n",
                         todir.c_str());
        said = true;
        Sleep(200);
    }
}

void Installer::release_target_lock(int fd) {
    if (fd < 0 || target_lock == INVALID_HANDLE_VALUE) return;
    CloseHandle(target_lock);
    target_lock = INVALID_HANDLE_VALUE;
}
#else
// The lock is a file in the target, removed by its holder before it lets
// go; a waiter that then holds a removed file's lock tries again on the
// file that is there now, so never two install at once.
int Installer::take_target_lock() {
    const std::string path = todir + "/.kalmirax-setup.lock";
    bool said = false;
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return -1;              // the copies will say what is wrong with the target
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (!said)
                std::fprintf(stderr, "kalmirax-setup: another installation into %s is running; waiting for it\n",
                             todir.c_str());
            said = true;
            while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
        struct stat held, now;
        if (fstat(fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
            held.st_dev == now.st_dev)
            return fd;
        ::close(fd);
    }
}

void Installer::release_target_lock(int fd) {
    if (fd < 0) return;
    ::unlink((todir + "/.kalmirax-setup.lock").c_str());
    ::close(fd);
}
#endif

bool Installer::run() {
    errmsg = kErrNone;
    for (;;) {
        cansel = false;
        bool go = ui_->directory_dialog(*this);
        ui_->repaint();
        if (!go || cansel) return false;
        errmsg = kErrNone;
        failed.clear();
        // The INI names the target for programs started from anywhere: a
        // relative one is taken from where setup runs.
        if (!todir.empty() && !std::filesystem::path(todir).is_absolute()) {
            std::error_code ec;
            std::string abs = std::filesystem::absolute(todir, ec).string();
            if (!ec) todir = abs;
        }
        if (!target_writable()) continue;
        if (!ui_->ready_to_install(has_playlist())) {
            errmsg = kErrRefused;
            continue;
        }
        // One installer at a time in a target: the others wait for it.
        const int lock = take_target_lock();
        const bool copied = copy_all();
        release_target_lock(lock);
        if (!copied) continue;
        // The installed files stand whatever these steps meet: each says
        // what it did, and a failure is a line of its own, not a reason
        // to go back to the directory dialog.
        done.clear();
#ifndef _WIN32
        for (const StepResult& r : {link_into_local_bin(home, plat::join_path(todir, "kalmirax")),
                                    offer_to_xscreensaver(home)}) {
            if (!r.ok) ui_->fault(r.said);
            if (!r.said.empty()) done.push_back(r.said);
        }
#endif
        ui_->end_message(end_texts(done));
        ui_->repaint();
        return true;
    }
}

// ---- the unattended form ----

bool UnattendedUi::directory_dialog(Installer& in) {
    if (!asked_) {
        asked_ = true;
        return true;
    }
    // Back at the directory dialog: something failed, and nobody is there
    // to choose again.
    const std::string msg = errmsg_text(in.errmsg, in.failed);
    if (!msg.empty()) std::fprintf(stderr, "kalmirax-setup: %s\n", msg.c_str());
    return false;
}

bool UnattendedUi::ready_to_install(bool keeps_playlist) {
    if (keeps_playlist)
        std::printf("Keeping the playlist in %s; only its folders are set to the new installation\n",
                    plat::ini_path(plat::kIniFile).c_str());
    return true;
}

void UnattendedUi::report(int step) { std::printf("Install Progress: %d/%d\n", step, kProgressSteps); }

void UnattendedUi::fault(const std::string& line) { std::fprintf(stderr, "kalmirax-setup: %s\n", line.c_str()); }

void UnattendedUi::end_message(const std::vector<std::string>& texts) {
    std::printf("Installed OK\n");
    for (const std::string& t : texts) std::printf("%s\n", t.c_str());
}

}  // namespace kmx::setup

// install.h -- the installer: the directory dialog loop, the copying of the
// distribution, the INI with its sample playlist and the final dialog.
//
// The steps run in Installer::run; what the user sees is behind SetupUi, so
// the same steps run with the dialogs (FLTK, or the headless dialog backend
// in tests) and unattended (--target DIR --yes).
#pragma once
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "setup/hack.h"
#include "platform/picture.h"

namespace kmx::setup {

// errmsg: the message the directory dialog shows when it comes back. A copy
// or an INI that failed is reported there, never as "Installed OK". (2 and 4
// are the display-driver step's, which this system does not have.)
constexpr int kErrNone = 0;
constexpr int kErrCreateDirectory = 1;
constexpr int kErrCopy = 3;
constexpr int kErrIni = 5;
constexpr int kErrRefused = 99;         // "Ready to Install" cancelled: no message

constexpr int kProgressSteps = 45;
constexpr size_t kDirCapacity = 4096;   // edit 100: any real path (PATH_MAX)

// The message line of the directory dialog for errmsg ("" for none).
std::string errmsg_text(int errmsg, const std::string& failed_file);

// One file of the distribution: its installed name, the folder under the
// target it goes to ("" the target itself), its permission bits, whether it
// is read under its own name (README.TXT) instead of the compressed one, and
// the progress step reported after it (0: none).
struct DistFile {
    const char* name;
    const char* folder;
    unsigned mode;
    bool uncompressed;
    int report;
};
const std::vector<DistFile>& distribution();

// The bitmaps of the distribution other than BGROUND.BMP (names ending
// ".BM_" or ".BMP", any case), by their installed names (".BM_" becomes
// ".BMP"), sorted: the maps the sample scenes use, installed into MAPS
// after BGROUND.BMP.
std::vector<std::string> extra_maps(const std::string& srcdir);

// The name a file has in the distribution: the last character replaced by
// "_" (the compress tools' convention), README.TXT under its own name.
std::string source_name(const DistFile& f);

// name in dir: the exact name if it exists, else the first entry whose name
// matches it ignoring case (a distribution may be all upper case, ours
// mixes), else dir/name as it is.
std::string find_in_directory(const std::string& dir, const std::string& name);

// ~/.local/share/kalmirax ($XDG_DATA_HOME/kalmirax when set): the user's own
// data folder.
std::string default_target();

class Installer;

// What the user sees. The dialog form runs "IDIR", "CRDIR", the question
// and "ENDMSG"; the unattended form answers them itself.
class SetupUi {
public:
    virtual ~SetupUi() = default;
    // "IDIR": may change in.todir; false when the user cancelled.
    virtual bool directory_dialog(Installer& in) = 0;
    // "CRDIR": true to create in.todir.
    virtual bool create_directory_dialog(Installer& in) = 0;
    // "Ready to Install": true for OK. keeps_playlist: the INI holds a
    // playlist, which the installation keeps (the question says so).
    virtual bool ready_to_install(bool keeps_playlist) = 0;
    // The progress box appears (empty) / one step is reported.
    virtual void show_progress() = 0;
    virtual void report(int step) = 0;
    // A fault, as one line naming the file and the reason (stderr).
    virtual void fault(const std::string& line) = 0;
    // "ENDMSG", with its texts (end_texts).
    virtual void end_message(const std::vector<std::string>& texts) = 0;
    // The main window is drawn again (after a dialog covered it).
    virtual void repaint() = 0;
    // Windows: the installed saver becomes the user's screen saver as a
    // step of the installation (unattended) instead of by the end dialog's
    // check box.
    virtual bool makes_saver_current() const { return false; }
};

// Windows: makes scr the user's screen saver (HKCU\Control Panel\Desktop:
// SCRNSAVE.EXE and ScreenSaveActive); false with *why set. Elsewhere false.
bool make_current_saver(const std::string& scr, std::string* why);
// The kalmirax.scr the last installation put in place ("" before one).
std::string& installed_saver();

class Installer {
public:
    explicit Installer(SetupUi* ui) : ui_(ui) {}

    std::string srcdir;                 // the distribution ("" = the current directory)
    std::string todir = default_target();
    int errmsg = kErrNone;
    bool cansel = false;
    std::string failed;                 // the file a copy failed on (kErrCopy)
#ifdef _WIN32
    std::string home;                   // the Linux steps' home: none on Windows
#else
    std::string home = home_directory();  // where the user's ~/.local/bin and ~/.xscreensaver are
#endif
    std::vector<std::string> done;      // what the steps for the screen-saver daemon did, in words

    // The whole installation, from the directory dialog to "ENDMSG". True
    // when installed; false when the user cancelled the directory dialog.
    bool run();

    // Writes the INI for target d: the sample playlist when the INI holds
    // none; else the user's playlist and options stay and only the folders
    // are set to d (a maps folder or background of the user's own stays).
    bool write_ini(const std::string& d);
    // True when the INI holds a playlist (an entry with a scene file).
    static bool has_playlist();

private:
    int take_target_lock();
    void release_target_lock(int fd);
    bool target_writable();
    bool copy_all();
    SetupUi* ui_;
};

// The controls of the installer's dialogs, by the ids they have always had.
namespace idir {
enum : int { TargetDirectory = 100, Cancel = 101, Continue = 102, SourceDirectory = 103, Message = 104 };
}
namespace crdir {
enum : int { Cancel = 101, Continue = 102, Directory = 103 };
}
namespace endmsg {
enum : int { Ok = 102 };
}

// The dialogs of the installer, as templates.
const plat::DialogTemplate& idir_template();
const plat::DialogTemplate& crdir_template();
// The texts of "ENDMSG": that the installation is done and how to go on,
// then done (what the steps for the daemon did), in words true on this
// system (on Linux, no Windows to reboot and no Control Panel).
std::vector<std::string> end_texts(const std::vector<std::string>& done);
plat::DialogTemplate endmsg_template(const std::vector<std::string>& texts = end_texts({}));

// The main window's picture for a progress step (-1: no progress box): the
// filled rectangles in drawing order, each [x0, x1) x [y0, y1), and the
// sunken edge of the progress box with its caption.
using Fill = plat::PictureFill;
constexpr int kWindowWidth = 640, kWindowHeight = 480;
constexpr int kBoxX = 215, kBoxY = 200, kBoxW = 210, kBoxH = 80;
std::vector<Fill> window_fills(int step);
plat::Picture window_picture(int step);

// The main window the dialog form draws on; null in headless tests.
class SetupScreen {
public:
    virtual ~SetupScreen() = default;
    virtual void set_progress(int step) = 0;          // -1 hides the box
    virtual void redraw() = 0;
};

// The dialog form: dialogs and the question through the platform's dialog
// layer and message box, the progress on the screen.
class DialogUi : public SetupUi {
public:
    explicit DialogUi(SetupScreen* screen = nullptr) : screen_(screen) {}
    bool directory_dialog(Installer& in) override;
    bool create_directory_dialog(Installer& in) override;
    bool ready_to_install(bool keeps_playlist) override;
    void show_progress() override;
    void report(int step) override;
    void fault(const std::string& line) override;
    void end_message(const std::vector<std::string>& texts) override;
    void repaint() override;

    std::vector<int> steps;             // every step reported, in order
    int progress_boxes = 0;             // times the progress box appeared
    int repaints = 0;

private:
    SetupScreen* screen_;
};

// The unattended form: the target is the one given, a missing target is
// created, the question is answered OK; progress goes to out, faults and the
// message a directory dialog would show to stderr, and a second visit to the
// directory dialog (after a fault) ends the installation as failed.
class UnattendedUi : public SetupUi {
public:
    bool directory_dialog(Installer& in) override;
    bool create_directory_dialog(Installer&) override { return true; }
    bool ready_to_install(bool keeps_playlist) override;
    void show_progress() override {}
    void report(int step) override;
    void fault(const std::string& line) override;
    void end_message(const std::vector<std::string>& texts) override;
    void repaint() override {}
    bool makes_saver_current() const override { return true; }

private:
    bool asked_ = false;
};

}  // namespace kmx::setup

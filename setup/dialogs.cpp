// dialogs.cpp -- the installer's dialogs "IDIR", "CRDIR" and "ENDMSG", the
// "Ready to Install" question, and the dialog form of SetupUi.
#include <cstdio>

#include "platform/msgbox.h"
#include "setup/install.h"

namespace kmx::setup {

namespace {

using plat::edit;
using plat::label;

// Every button of the installer has the one size.
plat::ControlTemplate button(int id, const std::string& text, int x, int y, unsigned style = 0) {
    return plat::button(id, text, x, y, 110, 28, style);
}

// The long texts of "ENDMSG" on lines of at most width characters, broken
// at blanks (the blanks at a break dropped).
std::vector<std::string> wrap(const std::string& text, size_t width) {
    // width must be at least 1: with 0 a line would end where it starts and the loop would not
    // advance. Empty text gives no lines at all.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        while (start < text.size() && text[start] == ' ') start++;
        // Text that ends in blanks stops here instead of adding an empty line.
        if (start >= text.size()) break;
        size_t end = text.size();
        if (end - start > width) {
            // The search includes the character just past the limit, because a blank there means
            // that a full line fits: "aaa bbb ccc" at width 7 gives "aaa bbb" and "ccc". At width
            // 6 the blank found is the one after "aaa". A word longer than the line has no blank
            // after start and is cut hard: "abcdefghij" at width 4 gives "abcd", "efgh", "ij".
            end = text.rfind(' ', start + width);
            if (end == std::string::npos || end <= start) end = start + width;
        }
        // rfind stops at the last of several blanks, so those before it still have to be trimmed
        // from the line.
        size_t last = end;
        while (last > start && text[last - 1] == ' ') last--;
        lines.push_back(text.substr(start, last - start));
        start = end;
    }
    return lines;
}

// The dialog procedures are plain functions without an Installer argument and reach it through
// this pointer. DialogUi sets it before run_dialog and clears it afterwards; the two directory
// procedures do nothing while it is null. Only one such dialog can be open at a time.
Installer* current = nullptr;           // the installer whose dialog is open

long idir_proc(plat::Dialog* d, plat::DialogMsg msg, uintptr_t wparam, intptr_t) {
    if (!current) return 0;
    if (msg == plat::DialogMsg::Init) {
        plat::set_item_text(d, idir::SourceDirectory, current->srcdir);
        plat::set_item_text(d, idir::TargetDirectory, current->todir);
        // Filled at Init only, so a changed errmsg shows the next time the dialog is opened.
        plat::set_item_text(d, idir::Message, errmsg_text(current->errmsg, current->failed));
    } else if (msg == plat::DialogMsg::Command) {
        switch (int(wparam)) {
        // Each command of the edit field copies its text to todir, which is why Continue has
        // nothing left to read. The typed text also stays in todir after a cancel.
        case idir::TargetDirectory: current->todir = plat::item_text(d, idir::TargetDirectory, kDirCapacity); break;
        case idir::Cancel:
        // Closing through kCancelId counts as the Cancel button and ends with the same code. The
        // cansel flag outlives the dialog in the Installer, and nothing in these dialogs resets
        // it.
        case plat::kCancelId:
            current->cansel = true;
            plat::end_dialog(d, idir::Cancel);
            break;
        case idir::Continue: plat::end_dialog(d, idir::Continue); break;
        default: break;
        }
    }
    return 0;
}

long crdir_proc(plat::Dialog* d, plat::DialogMsg msg, uintptr_t wparam, intptr_t) {
    if (!current) return 0;
    if (msg == plat::DialogMsg::Init) {
        // The field is disabled and only displays todir, so this dialog never changes the
        // directory.
        plat::set_item_text(d, crdir::Directory, current->todir);
    } else if (msg == plat::DialogMsg::Command) {
        if (wparam == uintptr_t(crdir::Cancel) || wparam == uintptr_t(plat::kCancelId)) {
            current->cansel = true;
            plat::end_dialog(d, crdir::Cancel);
        } else if (wparam == uintptr_t(crdir::Continue)) {
            plat::end_dialog(d, crdir::Continue);
        }
    }
    return 0;
}

constexpr int kMakeCurrentId = 103;     // ENDMSG's check box (Windows)

// Does not use current, so end_message can run it without an Installer.
long endmsg_proc(plat::Dialog* d, plat::DialogMsg msg, uintptr_t wparam, intptr_t) {
#ifdef _WIN32
    if (msg == plat::DialogMsg::Init) plat::check_item(d, kMakeCurrentId, true);
    // The procedure flips the box itself on each click, starting from the tick set at Init.
    if (msg == plat::DialogMsg::Command && wparam == kMakeCurrentId)
        plat::check_item(d, kMakeCurrentId, !plat::item_checked(d, kMakeCurrentId));
    // Must come before end_dialog below, since the tick is read from the open dialog. A failure is
    // shown in a message box and the dialog closes all the same. Leaving through kCancelId does
    // not touch the user's saver.
    if (msg == plat::DialogMsg::Command && wparam == uintptr_t(endmsg::Ok) && plat::item_checked(d, kMakeCurrentId)) {
        std::string why;
        if (!make_current_saver(installed_saver(), &why)) plat::message_box(nullptr, why, "Kalmirax Setup");
    }
#endif
    // Both ways out end with the code of OK: there is nothing left to cancel at this point.
    if (msg == plat::DialogMsg::Command && (wparam == uintptr_t(endmsg::Ok) || wparam == uintptr_t(plat::kCancelId)))
        plat::end_dialog(d, endmsg::Ok);
    return 0;
}

}  // namespace

const plat::DialogTemplate& idir_template() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const plat::DialogTemplate t{
        "IDIR",
        "Kalmirax Directory",
        520,
        232,
        {
            label("Kalmirax will be installed from this temporary directory:", 20, 14, 480, 22),
            edit(idir::SourceDirectory, 20, 38, 480, 26, plat::kDisabled),
            label("To this directory:", 20, 76, 480, 22),
            edit(idir::TargetDirectory, 20, 100, 480, 26, 0, kDirCapacity - 1),
            label("", 80, 150, 420, 22, 0, idir::Message),
            button(idir::Continue, "Continue", 140, 188, plat::kDefault),
            button(idir::Cancel, "Cancel", 270, 188),
        },
    };
    return t;
}

const plat::DialogTemplate& crdir_template() {
    static const plat::DialogTemplate t{
        "CRDIR",
        "New Directory",
        520,
        164,
        {
            label("This directory:", 20, 14, 480, 22),
            edit(crdir::Directory, 20, 38, 480, 26, plat::kDisabled),
            label("Does not exist - Create it?", 20, 76, 480, 22),
            button(crdir::Continue, "Continue", 140, 120, plat::kDefault),
            button(crdir::Cancel, "Cancel", 270, 120),
        },
    };
    return t;
}

std::vector<std::string> end_texts(const std::vector<std::string>& done) {
#ifdef _WIN32
    // What is true after an installation on Windows: no reboot, no display
    // driver; the check box below makes the saver the user's.
    (void)done;
    std::vector<std::string> texts{
        "Kalmirax has been successfully installed.  Please read the Quick Start section of the Help file.",
        "Important Notes:  If your display seems inverted, refer to Help, Quick Start for remedy!",
        "To choose the screen saver yourself: Settings, Personalization, Lock screen, Screen saver "
        "settings, \"Kalmirax\".",
    };
#else
    std::vector<std::string> texts{
        "Kalmirax has been successfully installed.  Run \"kalmirax\" for its settings and \"kalmirax /S\" "
        "to start the screen saver; please read the Help file (KALMIRAX.HLP) in the installation folder.",
        "Important Notes:  If your display seems inverted, choose Display \"Inverted\" in the settings "
        "(Help, The settings dialog).",
    };
    texts.insert(texts.end(), done.begin(), done.end());
    bool listed = false;
    // The search is case-sensitive: a line naming "XScreenSaver" suppresses the general hint
    // below, while one that mentions only "xscreensaver-settings" does not.
    for (const std::string& d : done) listed = listed || d.find("XScreenSaver") != std::string::npos;
    if (!listed)
        texts.push_back("For XScreenSaver, add the line \"kalmirax --root\" to its programs "
                        "(xscreensaver-settings, or ~/.xscreensaver).");
#endif
    return texts;
}

plat::DialogTemplate endmsg_template(const std::vector<std::string>& texts) {
    // The height stays 0 until all controls are placed and y is known.
    plat::DialogTemplate d{"ENDMSG", "Installed OK", 600, 0, {}};
    int y = 16;
    for (const std::string& text : texts) {
        // Each line takes 20 units and each text 12 more. Two texts of two and one lines move y
        // from 16 to 68 and then to 100; without the check box, OK sits at 104 and the height is
        // 144, which leaves 12 below the button.
        for (const std::string& line : wrap(text, 76)) {
            d.controls.push_back(label(line, 20, y, 560, 20));
            y += 20;
        }
        y += 12;
    }
#ifdef _WIN32
    d.controls.push_back(plat::check_box(kMakeCurrentId, "Make Kalmirax my screen saver", 20, y, 560, 24));
    y += 30;
#endif
    d.controls.push_back(button(endmsg::Ok, "OK", 245, y + 4, plat::kDefault));
    d.height = y + 44;
    return d;
}

// ---- the dialog form ----

bool DialogUi::directory_dialog(Installer& in) {
    // Must be set before run_dialog, because idir_proc needs it at Init to fill the fields.
    current = &in;
    int code = plat::run_dialog(idir_template(), idir_proc);
    current = nullptr;
    if (screen_) screen_->set_progress(-1);
    // Both tests must pass: a cansel still set from an earlier dialog makes the answer false even
    // after Continue.
    return code == idir::Continue && !in.cansel;
}

bool DialogUi::create_directory_dialog(Installer& in) {
    current = &in;
    int code = plat::run_dialog(crdir_template(), crdir_proc);
    current = nullptr;
    return code == crdir::Continue && !in.cansel;
}

bool DialogUi::ready_to_install(bool keeps_playlist) {
    const std::string text = std::string("Setup will now install all files.") +
                             (keeps_playlist ? "\n\nYour playlist in KALMIRAX.INI is kept; only its folders "
                                               "are set to the new installation."
                                             : "");
    static const char caption[] = "Ready to Install";
    // Any answer other than Ok, including closing the box, means no.
    return plat::message_box(nullptr, text, caption, plat::BoxButtons::OkCancel, plat::BoxIcon::Information) ==
           plat::BoxAnswer::Ok;
}

void DialogUi::show_progress() {
    // The count, like the list of steps in report, is kept even when there is no screen to draw
    // on; screen_ may be null.
    progress_boxes++;
    if (screen_) screen_->set_progress(0);
}

void DialogUi::report(int step) {
    steps.push_back(step);
    if (screen_) screen_->set_progress(step);
}

// Goes to stderr and opens no dialog, so it does not wait for the user.
void DialogUi::fault(const std::string& line) { std::fprintf(stderr, "kalmirax-setup: %s\n", line.c_str()); }

void DialogUi::end_message(const std::vector<std::string>& texts) {
    // The result is dropped because endmsg_proc has only one code to end with.
    plat::run_dialog(endmsg_template(texts), endmsg_proc);
}

void DialogUi::repaint() {
    repaints++;
    if (screen_) screen_->redraw();
}

}  // namespace kmx::setup

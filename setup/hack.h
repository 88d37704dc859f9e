// hack.h -- making kalmirax a screen-saver hack for one user on Linux: a
// link in ~/.local/bin (on the PATH of a Debian login) and the line
// "kalmirax --root" in the programs list of ~/.xscreensaver.
#pragma once
#include <string>

namespace kmx::setup {

// The entry added to the daemon's programs list.
inline constexpr const char* kHackCommand = "kalmirax --root";

enum class HackList {
    Added,              // the line was added at the end of the list
    AlreadyThere,       // an entry (enabled or not) already runs kalmirax: unchanged
    NoList,             // no programs list: the daemon's own default list is in use; unchanged
};

// The text of an ~/.xscreensaver with kHackCommand at the end of its
// programs list, in the layout the daemon's settings program writes (so an
// entry's number, which "selected:" counts, stays as it was). Every other
// byte of text is kept.
HackList add_hack_line(const std::string& text, std::string* out);

// The outcome of one step, and the words the end message says about it.
struct StepResult {
    bool ok = true;
    std::string said;   // one sentence, "" when there was nothing to do
};

// Adds the line to home/.xscreensaver when that file exists: replaced
// atomically, its mode and symlinks kept. No file: nothing to do.
StepResult offer_to_xscreensaver(const std::string& home);

// home/.local/bin/kalmirax, a symbolic link to program. An earlier link is
// replaced; a file of the user's own under that name is left alone.
StepResult link_into_local_bin(const std::string& home, const std::string& program);

// $HOME, else the password database's home of this user ("" when neither).
std::string home_directory();

}  // namespace kmx::setup

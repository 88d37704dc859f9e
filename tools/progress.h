// progress.h -- the progress bar of long kmx builds, on stderr.
//
// Shown only on a terminal, only once a build has run for a second, and
// redrawn at most ten times a second: short builds and logs stay clean.
#pragma once
#include <chrono>
#include <string>

namespace kmx::build {

// One bar: "kmx build: ordering   42% [########............]  0:12 left".
// The estimate needs some progress first; until then "--:--".
std::string progressline(const std::string& label, double fraction, double elapsed_s, int width = 24);

class ProgressBar {
public:
    explicit ProgressBar(bool enabled);
    ~ProgressBar();
    // The stage now running and the share of the whole it covers (shown
    // with the next update).
    void stage(const std::string& label, double from, double to);
    // Progress within the current stage, 0..1.
    void update(double fraction);
    // Clears the bar's line (before other messages and at the end).
    void clear();

private:
    bool enabled_;
    bool shown_ = false;
    std::string label_;
    double from_ = 0, to_ = 1, best_ = 0;
    std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace kmx::build

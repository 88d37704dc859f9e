// progress.cpp -- the progress bar of long builds.
#include "tools/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kmx::build {

std::string progressline(const std::string& label, double f, double elapsed, int width) {
    // A NaN or infinite fraction counts as no progress. The clamp also keeps fill within 0..width,
    // so the count of dots below cannot go negative.
    f = std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0;
    int pct = static_cast<int>(f * 100);
    int fill = static_cast<int>(f * width);
    std::string bar(static_cast<size_t>(fill), '#');
    bar.append(static_cast<size_t>(width - fill), '.');
    char left[32];
    if (f >= 0.01 && elapsed > 0) {
        // Assumes the rest runs at the average pace so far: 30 s at 0.25 gives 30 * 0.75 / 0.25 =
        // 90, shown as "1:30 left".
        long s = std::lround(elapsed * (1 - f) / f);
        if (s >= 3600) std::snprintf(left, sizeof left, "%ld:%02ld:%02ld left", s / 3600, s / 60 % 60, s % 60);
        else std::snprintf(left, sizeof left, "%ld:%02ld left", s / 60, s % 60);
    } else {
        std::snprintf(left, sizeof left, "--:-- left");
    }
    char out[256];
    std::snprintf(out, sizeof out, "kmx build: %-10s %3d%% [%s] %s", label.c_str(), pct, bar.c_str(), left);
    return out;
}

ProgressBar::ProgressBar(bool enabled) : enabled_(enabled && ::isatty(2)) {
    start_ = last_ = std::chrono::steady_clock::now();
}

ProgressBar::~ProgressBar() { clear(); }

// best_ is not reset here, so a stage starting below the highest point already shown holds the bar
// there until it catches up.
void ProgressBar::stage(const std::string& label, double from, double to) {
    label_ = label, from_ = from, to_ = to;
}

void ProgressBar::update(double fraction) {
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    double elapsed = std::chrono::duration<double>(now - start_).count();
    // The first draw waits only for the one-second mark; the 0.1 s spacing applies once the bar is
    // showing.
    if (elapsed < 1.0 || (shown_ && std::chrono::duration<double>(now - last_).count() < 0.1)) return;
    last_ = now;
    shown_ = true;
    // Never backwards: a stage may redo work it found too large (a region
    // of a mesh halved after it was cut beyond a geometry's limits).
    double f = std::max(best_, from_ + (to_ - from_) * std::clamp(fraction, 0.0, 1.0));
    best_ = f;
    // \r returns to the line's start and \033[K erases what a longer earlier line left behind.
    std::fprintf(stderr, "\r%s\033[K", progressline(label_, f, elapsed).c_str());
    std::fflush(stderr);
}

void ProgressBar::clear() {
    // A bar that was never drawn writes nothing, so the destructor can call this after an earlier
    // clear.
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace kmx::build

// The Sdl backend's timers under SDL's dummy video driver. No display is
// needed; the name Gui keeps them with the real-SDL tests, out of the
// sanitizer pass (SDL's own libraries leak at exit).
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace kmx::plat {
namespace {

int ticks = 0;

long count_ticks(Window* w, Msg msg, uintptr_t wp, intptr_t lp) {
    if (msg == Msg::Timer) ticks++;
    return default_procedure(w, msg, wp, lp);
}

// Starts the Sdl backend on SDL's dummy video driver, leaving the
// environment as it was.
bool start_dummy() {
    const char* had = std::getenv("SDL_VIDEODRIVER");
    const std::string saved = had ? had : "";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const bool up = start(Backend::Desktop);
    if (had) setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_VIDEODRIVER");
    return up;
}

// Dispatches for up to two seconds, until a tick arrives.
void pump_until_tick() {
    Message m;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (ticks == 0 && std::chrono::steady_clock::now() < until) {
        while (peek_message(m)) dispatch(m);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A tick that SDL could not queue (its queue full) must not stop the timer:
// the saver's frames would end for good after one burst of events.
TEST(SdlTimerGui, TicksAgainAfterTheEventQueueWasFull) {
    if (!start_dummy()) GTEST_SKIP() << "SDL cannot start its dummy video driver";

    ASSERT_TRUE(register_class({"T", count_ticks, ""}));
    Window* w = create_window("T", "", 0, 0, 32, 32);
    ASSERT_NE(w, nullptr);
    const Uint32 filler = SDL_RegisterEvents(1);
    ASSERT_NE(filler, Uint32(-1));
    SDL_Event e{};
    e.type = filler;
    int pushed = 0;
    while (SDL_PushEvent(&e) == 1) pushed++;
    ASSERT_GT(pushed, 0);

    ticks = 0;
    ASSERT_NE(set_timer(w, 1, 2), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));   // ticks meet a full queue
    SDL_FlushEvent(filler);

    pump_until_tick();
    EXPECT_GT(ticks, 0);
    shutdown();
}

// A tick still queued when the backend stops dies with SDL's queue; the
// next start's first timer must tick all the same.
TEST(SdlTimerGui, TicksAfterARestartThatDroppedAQueuedTick) {
    if (!start_dummy()) GTEST_SKIP() << "SDL cannot start its dummy video driver";
    ASSERT_TRUE(register_class({"T", count_ticks, ""}));
    Window* w = create_window("T", "", 0, 0, 32, 32);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(set_timer(w, 1, 2), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));   // a tick queued, never taken
    shutdown();

    ASSERT_TRUE(start_dummy());
    ASSERT_TRUE(register_class({"T", count_ticks, ""}));
    w = create_window("T", "", 0, 0, 32, 32);
    ASSERT_NE(w, nullptr);
    ticks = 0;
    ASSERT_NE(set_timer(w, 1, 2), 0u);
    pump_until_tick();
    EXPECT_GT(ticks, 0);
    shutdown();
}

}  // namespace
}  // namespace kmx::plat

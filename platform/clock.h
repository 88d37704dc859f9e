// clock.h -- the tick count and the timer resolution.
#pragma once
#include <cstdint>

namespace kmx::plat {

// Milliseconds since an arbitrary start, wrapping at 2^32 (compare
// differences, unsigned). Desktop: the steady clock. Headless: settable.
uint32_t tick_count();

struct TimerCaps {
    unsigned period_min = 1;            // finest timer period, ms
    unsigned period_max = 1000000;      // coarsest, ms
};

// False when the timer device cannot be asked (settable under Headless).
bool timer_caps(TimerCaps* caps);

// Asks for a finer timer resolution for the rest of the run / gives it back.
// Recorded (timer_resolution); the loop's sleeping already wakes on time.
void begin_timer_period(unsigned ms);
void end_timer_period(unsigned ms);
unsigned timer_resolution();            // the period asked last; 0 = none

}  // namespace kmx::plat

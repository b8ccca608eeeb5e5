#pragma once
// The process-wide clock and sleeps. Every time value of the framework is in
// microseconds of the monotonic clock (it never jumps with the wall clock and
// starts at an arbitrary point, so only differences carry meaning).
// All functions may be called from any thread.
#include <cstdint>

// Microseconds of the monotonic clock.
int64_t p_system_time();

// Sleeps for at least us microseconds of p_system_time; zero or negative
// returns at once. Interrupted sleeps continue.
void p_snooze(int64_t us);

// Sleeps until p_system_time() is t or later; returns at once when it already is.
void p_snooze_until(int64_t t);

// Seconds since a zero point: the first call after start or after
// ResetDebugSystemTime() sets the zero point and returns 0. For ad-hoc timing
// while debugging.
double DebugSystemTime();
void ResetDebugSystemTime();

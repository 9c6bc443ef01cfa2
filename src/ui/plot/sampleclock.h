#pragma once

// The program's sampling time base: seconds of real time that label every plotted point and every
// recorded row. One process-wide value, 0 at program start and never reset; it advances only at the end
// of a sampling pass, by the time since the previous pass ended (the first pass ever: since the clock was
// first read), so a sampler that was stopped and restarted continues on the same axis. Monotonic (steady
// clock), safe from any thread.
namespace SampleClock {

// The current value in seconds.
double time();
// Adds the time since the previous call (the first call: since the first reading) and returns the new value.
double advance();

}  // namespace SampleClock

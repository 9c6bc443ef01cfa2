#pragma once

#include "ctlmode/src/mode/cyclicmode.h"
#include "ctlmode/src/mode/cyclicworker.h"
#include "ctlmode/src/mode/modeforloopmit.h"
#include "ctlmode/src/mode/modeforlooppp.h"
#include "ctlmode/src/mode/modeforlooppv.h"

// A look inside the modes for tests and benchmarks: the workers, their schedule statistics and the loop
// counters. The application itself never reads these.
struct CtlModeInspector {
    // The schedule of the worker's present run (each start or update clears it and keeps the room
    // reserved for lateness samples); reset it only while no worker runs.
    static TickStats& tickStats(CyclicMode& mode) { return mode.m_stats; }
    // The worker running or last run; none before the first start of a planned-position mode.
    static CyclicWorker* worker(CyclicMode& mode) { return mode.worker(); }
    // Half-cycles the loop thread has begun.
    static int halfCycles(const ModeForLoopPP& mode) { return mode.m_progress.load(); }
    // Switches between the two parameter sets so far.
    static int switches(const ModeForLoopPV& mode) { return mode.m_progress.load(); }
    static int switches(const ModeForLoopMIT& mode) { return mode.m_progress.load(); }
    static ModeForMIT* inner(const ModeForLoopMIT& mode) { return mode.m_thread.inner(); }
};

#pragma once

#include <atomic>

#include "ctlmode/src/mode/iplanstrategy.h"

// A sine oscillation around the start position, starting at its start phase (0: at the centre moving up);
// runs until stopped. One that goes on from a set-point already sent starts one period into its
// oscillation. One that takes over from a running sine may let that sine go on first (its lead) and
// start at the handover, where both pass through the same position at the same speed.
class PlanForSin : public IPlanStrategy {
    Q_OBJECT
public:
    // A sine on its own: centre + fz * sin(phase + hz * 2 pi * t), t in seconds from plan time 0.
    struct Sine {
        double centre = 0;
        double hz = 0;
        double fz = 0;
        double phase = 0;  // radians
    };
    struct Config {
        double startPos = 0;    // centre
        double hz = 0;          // frequency
        double fz = 0;          // amplitude
        double startPhase = 0;  // radians, at the start (at the handover when there is a lead)
        int itpv = 1;           // ms
        bool isSync = false;
        bool startSent = false;  // startPos went out already as the last set-point of the plan before
        Sine lead;               // the sine that runs up to the handover
        double handoverMs = 0;   // plan time at which this sine takes over from the lead; 0: no lead
    };

    PlanForSin(const Config& config, Executor* executor, QObject* parent = nullptr);
    ~PlanForSin() override;

    const Config& config() const { return m_config; }
    // The plan time of the last set-point sent; 0 while none was sent (with startSent, plan time 0 is the
    // set-point the plan went on from).
    int64_t lastPlanMs() const { return m_lastPlanMs.load(); }

    // The set-point at `elapsedMs`: sin(startPhase + hz * 2 pi * t) * fz + startPos (t from the handover),
    // or the lead before the handover, truncated to a whole number.
    static double positionAt(const Config& config, int64_t elapsedMs);
    // The planned velocity there, counts per second.
    static double velocityAt(const Config& config, int64_t elapsedMs);
    // The sine that `config` runs at `elapsedMs`, as a plan of its own whose plan time 0 is there: the
    // lead before the handover, the new sine from it on.
    static Config runningAt(const Config& config, int64_t elapsedMs);

    // The plan that takes over from the sine `running` (a plan without lead, whose plan time 0 is its last
    // set-point) with `next`'s frequency and amplitude. The running sine goes on until its speed is within
    // the new one's reach (|fz * 2 pi * hz| of the new one), at the latest until its next turning point;
    // the new sine takes over there at the phase with the same position and speed, and where two phases
    // have them, the one whose acceleration has the sign the running sine's had. So position and speed
    // stay continuous and the motion turns only where one of the two sines turns. A negative amplitude or
    // frequency is another phase of the same motion; amplitude or frequency 0 stops at the turning point.
    static Config takingOver(Config next, const Config& running);
    // The plan that goes on from another plan's set-point at `position` moving at `rate`: where the rate
    // is within the new sine's reach, at the phase with that speed, on the side where the sine speeds up
    // (at rest: on the side from which it moves the way a new sine moves first); beyond its reach, at its
    // centre moving the way the motion moved, at the sine's full speed. The set-point itself is on the new
    // oscillation, which is centred to pass through it.
    static Config continuing(Config next, double position, double rate);

protected:
    void run() override;

private:
    const Config m_config;
    std::atomic<int64_t> m_lastPlanMs{0};  // written by the worker's ticks
};

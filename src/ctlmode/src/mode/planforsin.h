#pragma once

#include "ctlmode/src/mode/iplanstrategy.h"

// A sine oscillation around the start position, starting at its start phase (0: at the centre moving up);
// runs until stopped. One that goes on from a set-point already sent starts one period into its
// oscillation.
class PlanForSin : public IPlanStrategy {
    Q_OBJECT
public:
    struct Config {
        double startPos = 0;    // centre
        double hz = 0;          // frequency
        double fz = 0;          // amplitude
        double startPhase = 0;  // radians, at the start
        int itpv = 1;           // ms
        bool isSync = false;
        bool startSent = false;  // startPos went out already as the last set-point of the plan before
    };

    PlanForSin(const Config& config, Executor* executor, QObject* parent = nullptr);
    ~PlanForSin() override;

    const Config& config() const { return m_config; }
    // The set-point at `elapsedMs`: sin(startPhase + hz * 2 pi * t) * fz + startPos, truncated to a whole
    // number.
    static double positionAt(const Config& config, int64_t elapsedMs);
    // The planned velocity there, counts per second.
    static double velocityAt(const Config& config, int64_t elapsedMs);
    // The plan that goes on from a set-point at `position` moving at `rate` with `next`'s frequency and
    // amplitude: where `before` (a sine, or none) stood there, at the same phase, so the motion keeps its
    // direction; after another plan, at the centre moving the way it moved. The set-point itself is on
    // the new oscillation, which is centred to pass through it.
    static Config continuing(Config next, const Config* before, double position, double rate);

protected:
    void run() override;

private:
    const Config m_config;
};

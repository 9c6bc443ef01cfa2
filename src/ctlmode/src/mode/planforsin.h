#pragma once

#include "ctlmode/src/mode/iplanstrategy.h"

// A sine oscillation around the start position, starting at the centre moving up; runs until stopped.
// One that goes on from a set-point already sent (the centre) starts one period into its oscillation.
class PlanForSin : public IPlanStrategy {
    Q_OBJECT
public:
    struct Config {
        double startPos = 0;  // centre
        double hz = 0;        // frequency
        double fz = 0;        // amplitude
        int itpv = 1;         // ms
        bool isSync = false;
        bool startSent = false;  // startPos went out already as the last set-point of the plan before
    };

    PlanForSin(const Config& config, Executor* executor, QObject* parent = nullptr);
    ~PlanForSin() override;

    const Config& config() const { return m_config; }
    // The set-point at `elapsedMs`: sin(hz * 2 pi * t) * fz + startPos, truncated to a whole number.
    static double positionAt(const Config& config, int64_t elapsedMs);
    // The planned velocity there, counts per second.
    static double velocityAt(const Config& config, int64_t elapsedMs);

protected:
    void run() override;

private:
    const Config m_config;
};

#pragma once

#include "ctlmode/src/mode/iplanstrategy.h"

// A sine oscillation around the start position, starting at the centre moving up; runs until stopped.
class PlanForSin : public IPlanStrategy {
    Q_OBJECT
public:
    struct Config {
        float startPos = 0;  // centre
        float hz = 0;        // frequency
        float fz = 0;        // amplitude
        int itpv = 1;        // ms
        bool isSync = false;
    };

    PlanForSin(const Config& config, Executor* executor, QObject* parent = nullptr);
    ~PlanForSin() override;

    const Config& config() const { return m_config; }
    // The set-point at `elapsedMs`: sin(hz * 2 pi * t) * fz + startPos, truncated to a whole number.
    static float positionAt(const Config& config, int64_t elapsedMs);

protected:
    void run() override;

private:
    const Config m_config;
};

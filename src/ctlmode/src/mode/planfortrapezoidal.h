#pragma once

#include "ctlmode/src/mode/iplanstrategy.h"

// A trapezoidal move from the start position (and velocity) to the target; ends by itself after sending
// the sampled point of the last period and then the exact target. A move that goes on from a set-point
// already sent (an update of a running plan) starts one period into its plan, so its first set-point is
// one planned step on from that one.
class PlanForTrapezoidal : public IPlanStrategy {
    Q_OBJECT
public:
    struct Config {
        double startPos = 0;
        double startVel = 0;
        double targetPos = 0;
        double vel = 0;  // magnitudes, above zero
        double acc = 0;
        double dec = 0;
        int itpv = 1;  // ms
        bool isSync = false;
        bool startSent = false;  // startPos went out already as the last set-point of the plan before
    };

    PlanForTrapezoidal(const Config& config, Executor* executor, QObject* parent = nullptr);
    ~PlanForTrapezoidal() override;

    const Config& config() const { return m_config; }

protected:
    void run() override;

private:
    const Config m_config;
};

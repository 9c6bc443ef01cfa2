#pragma once

#include "ctlmode/src/mode/iplanstrategy.h"

// A trapezoidal move from the start position (and velocity) to the target; ends by itself after sending
// the sampled point of the last period and then the exact target.
class PlanForTrapezoidal : public IPlanStrategy {
    Q_OBJECT
public:
    struct Config {
        float startPos = 0;
        float startVel = 0;
        float targetPos = 0;
        float vel = 0;  // magnitudes, above zero
        float acc = 0;
        float dec = 0;
        int itpv = 1;  // ms
        bool isSync = false;
    };

    PlanForTrapezoidal(const Config& config, Executor* executor, QObject* parent = nullptr);
    ~PlanForTrapezoidal() override;

    const Config& config() const { return m_config; }

protected:
    void run() override;

private:
    const Config m_config;
};

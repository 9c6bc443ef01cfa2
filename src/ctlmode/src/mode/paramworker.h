#pragma once

#include "ctlmode/src/mode/cyclicworker.h"

// A periodic worker that runs on its own copy of its mode's parameters and of the drive's value it starts
// from (the CSV and CST ramps, the MIT command stream). The owner writes both only while the thread is not
// running (before start, after wait), so an update can read and check new parameters while it runs; the
// thread is stopped before they go.
template <class Params, class Start>
class ParamWorker : public CyclicWorker {
public:
    ~ParamWorker() override { stop(); }

    Params params;
    Start startValue{};
};

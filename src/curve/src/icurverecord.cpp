#include "curve/src/icurverecord.h"

ICurveRecord::ICurveRecord(QObject* parent) : IManager(parent) {}

bool ICurveRecord::init() {
    return true;
}

void ICurveRecord::deinit() {}

#pragma once

#include <QVector>
#include <cstdint>

// The judgement of an encoder calibration: where each learnt electrical angle lies within its pole pair,
// and how far those places spread.
namespace CalibrationSpread {

// The angle taken as unsigned, modulo the sector 65536 / polePairs (whole division; polePairs from 1).
int32_t sectorValue(int32_t angle, unsigned polePairs);

struct Verdict {
    unsigned spread = 0;  // largest minus smallest sector value; 0 without angles
    bool passed = true;   // the spread is within the threshold
};

// The verdict on the angles of one run.
Verdict judge(const QVector<int32_t>& angles, unsigned polePairs, unsigned threshold);

}  // namespace CalibrationSpread

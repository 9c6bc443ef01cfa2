#pragma once

#include <QString>
#include <cstdint>
#include <mutex>

// The ten MIT range values as the node keeps them in objects 0x2140..0x2149 (REAL32, sub 0):
// 0x2140 pMin, 0x2141 pMax, 0x2142 vMin, 0x2143 vMax, 0x2144 kpMin, 0x2145 kpMax, 0x2146 kdMin,
// 0x2147 kdMax, 0x2148 tMin, 0x2149 tMax.
struct MitRangeValues {
    float pMin = 0, pMax = 0;
    float vMin = 0, vMax = 0;
    float tMin = 0, tMax = 0;
    float kpMin = 0, kpMax = 0;
    float kdMin = 0, kdMax = 0;
};

// The process-wide table of MIT ranges (all 0 at start). Written by the GUI thread and the MIT start,
// read by the frame callback thread, the MIT threads and the products' position read; every access holds
// the table's mutex.
class MitRanges {
public:
    MitRangeValues values() const;
    void setValues(const MitRangeValues& values);

    // Reads 0x2140..0x2149 from the node in ascending order, each into its field. The first failure logs
    // "failed to veltrona_getMit..." and gives the operator's text in error; the objects after it are not
    // read and the fields read before keep their new values.
    bool readFromNode(uint8_t deviceIndex, uint8_t nodeId, QString& error);

private:
    mutable std::mutex m_mutex;  // guards m_values
    MitRangeValues m_values;
};

// The one table of the process.
MitRanges& mitRanges();

#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>

// One object-dictionary sub-entry described by the EDS, with the accessors that read and write it on
// the current node.
struct ParamsEntry {
    uint32_t index = 0;
    uint32_t subIndex = 0;
    // Fills the value with what the drive holds; false (value untouched) when the drive did not answer.
    // Empty for a write-only object.
    std::function<bool(QVariant&)> read;
    // Writes the value; false when the drive refused it or the value does not fit the object's type
    // (nothing is sent then). Empty for a read-only object.
    std::function<bool(const QVariant&)> write;
    // Zero of the entry's value type (int, unsigned int, double or a null text).
    QVariant zeroValue = QVariant(0);
    QString name;
    QString description;
    QVariant default1 = QVariant(0);
    QVariant default2 = QVariant(0);
    // The value last read: invalid at start, the text "--" when the node cannot be read.
    QVariant value;
    // CiA 301 data-type code of the object (0 for a default entry).
    int dataType = 0;
};

#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>

// Accessors of one parameter-table entry on the current node of the application core, built on the typed
// accessors (IType) and the shared value check (ValueText).
namespace ParamsAccessors {

// Size of the buffer a VISIBLE_STRING is read into, the terminating zero included.
constexpr uint32_t StringBufferSize = 64;

// Zero of the value type the table uses for a data-type code: int for 2..4, unsigned int for 5..7,
// double for 8, a null text for 9; invalid for any other code.
QVariant zeroValueOf(int dataType);

// Reads the object: int for codes 2..4 (sign-extended), unsigned int for 5..7, double for 8, text for 9.
std::function<bool(QVariant&)> makeRead(uint32_t index, uint32_t subIndex, int dataType);
// Writes the object (codes 2..8); a value that does not convert to the object's type or does not fit it
// is refused and nothing is sent.
std::function<bool(const QVariant&)> makeWrite(uint32_t index, uint32_t subIndex, int dataType);

// True when value converts to the data type without loss and fits its range (ValueText::convert);
// otherwise false with the type's range and the reason for the operator.
bool checkValue(int dataType, const QVariant& value, QString& error);

// The value as the object of the data type holds it (ValueText::convert), written as the shortest
// decimal text that reads back to that same value: whole numbers with all their digits, REAL32 values
// as ValueText::realText writes the float (500, 0.1, 123456.79, 16777216 for 16777217, 3.4028235e+38).
// A value that does not convert is written as the shortest text of its double.
QString valueText(int dataType, const QVariant& value);

}  // namespace ParamsAccessors

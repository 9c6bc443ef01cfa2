#pragma once

#include <QString>
#include <QVariant>
#include <type_traits>

// Object values as operators type and read them. One parser and one range check serve every place a
// value is typed (SDO console and command lists, parameter table, control page) and every typed write,
// so a value that does not parse or does not fit its data type is refused the same way everywhere and
// nothing is sent.
namespace ValueText {

// How whole numbers are written. REAL32 is always decimal.
enum class Base {
    Decimal,       // digits 0-9 only
    Hexadecimal,   // hexadecimal digits, with or without 0x
    DecimalOrHex,  // decimal digits, or hexadecimal digits after 0x
};

enum class Refusal {
    None,
    Unparsable,       // no number of the kind asked for
    NotWhole,         // a fractional number for a whole-number type
    OutOfRange,       // a number the data type cannot hold
    UnsupportedType,  // a data-type code without a typed accessor (such as VISIBLE_STRING)
};

// A whole number as typed: an optional sign, then digits in the base (surrounding blanks are ignored).
struct WholeNumber {
    bool negative = false;
    bool hasSign = false;   // + or - written
    bool hex = false;       // the digits are hexadecimal
    quint64 magnitude = 0;  // the value without its sign
};

// Unparsable for anything but a sign and digits, OutOfRange when the digits do not fit 64 bits.
Refusal parseWhole(const QString& text, Base base, WholeNumber& number);

// Parses text as a value of data-type code 2..8: a QVariant int for INTEGER8..INTEGER32, unsigned int for
// UNSIGNED8..UNSIGNED32, float for REAL32. Hexadecimal digits without a sign may give a signed type's
// two's-complement pattern of its width (FF as INTEGER8 is -1, FFFFFFFF as INTEGER32); a wider
// pattern does not fit. A minus sign before an unsigned type's non-zero value does not fit.
Refusal parse(int dataType, const QString& text, Base base, QVariant& value);
// The same with the operator's message (refusalText) on refusal.
bool parse(int dataType, const QString& text, Base base, QVariant& value, QString& error);

// Converts a value held in any QVariant to what parse gives for the data type: numbers must be whole
// for a whole-number type and fit the type's range; text is parsed as typed (decimal, or hexadecimal
// after 0x).
Refusal convert(int dataType, const QVariant& in, QVariant& out);
bool convert(int dataType, const QVariant& in, QVariant& out, QString& error);

// The operator's message for a refused text (or value shown as text); empty for Refusal::None.
QString refusalText(Refusal refusal, const QString& text);

// The data type's name and limits, such as "uint8: 0 .. 255"; empty for a code without a typed accessor.
QString rangeText(int dataType);

// A value as the live displays show it: whole numbers exactly, floats with six significant digits.
template <typename T>
QString format(T value) {
    if constexpr (std::is_floating_point_v<T>)
        return QString::number(static_cast<double>(value), 'g', 6);
    else if constexpr (std::is_signed_v<T>)
        return QString::number(static_cast<qlonglong>(value));
    else
        return QString::number(static_cast<qulonglong>(value));
}

}  // namespace ValueText

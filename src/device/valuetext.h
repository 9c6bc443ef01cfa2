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
    RoundsToZero,     // a non-zero number that REAL32 could only hold as 0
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
// REAL32 text is decimal in every base: an optional sign, digits with at most one point, an optional
// exponent (1.5, -.5, 2e-3; surrounding blanks are ignored), rounded once to the nearest float, so every
// text that rounds to a finite float is taken ("3.4028235e38" and "3.40282356e38" give the largest
// float, "1e-45" and "8e-46" the smallest non-zero one). A text that rounds to infinity (from
// 3.4028235677973366e38 on, as "3.4028236e38"), "inf" and "nan" do not fit (OutOfRange), a non-zero text
// that rounds to 0 (2^-150, about 7.0e-46, and below) is RoundsToZero, hexadecimal floats are Unparsable.
Refusal parse(int dataType, const QString& text, Base base, QVariant& value);
// The same with the operator's message (refusalText) on refusal.
bool parse(int dataType, const QString& text, Base base, QVariant& value, QString& error);

// Converts a value held in any QVariant to what parse gives for the data type: numbers must be whole
// for a whole-number type and fit the type's range; a number for REAL32 is rounded to the nearest float
// and refused as text is (infinite, NaN, rounding to infinity, non-zero rounding to 0); text is parsed
// as typed (decimal, or hexadecimal after 0x).
Refusal convert(int dataType, const QVariant& in, QVariant& out);
bool convert(int dataType, const QVariant& in, QVariant& out, QString& error);

// The operator's message for a refused text (or value shown as text); empty for Refusal::None.
QString refusalText(Refusal refusal, const QString& text);

// The data type's name and limits, such as "uint8: 0 .. 255"; empty for a code without a typed accessor.
QString rangeText(int dataType);

// The shortest text that parse reads back to the same float, the nearest to the value of those as
// short: plain decimal unless the exponent form with the fewest digits is shorter (a tie goes to plain
// decimal): 500, 10, 0.1, 0.001, 123456.79, 0.33333334, 16777216, 100.274994, 123456792, but 1e+30,
// 1e-45, 3.4028235e+38, and also 1e+05 and 1e-04. -0 is "-0"; infinity and NaN, which no accepted text
// gives, are "inf", "-inf" and "nan". (The rule of std::to_chars without a format.)
QString realText(float value);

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

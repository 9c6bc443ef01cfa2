#include "device/valuetext.h"

#include <QCoreApplication>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "device/typecode.h"

namespace ValueText {

namespace {

// The value of an ASCII digit of base 16, -1 for any other character.
int digitValue(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// The whole number as the data type's QVariant (int or unsigned int), when the type holds it.
Refusal fitWhole(int dataType, const WholeNumber& n, QVariant& out) {
    return withElementType<Refusal>(
        dataType,
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            if constexpr (std::is_floating_point_v<T>) {
                return Refusal::UnsupportedType;  // not reached: REAL32 is parsed as a real number
            } else if constexpr (std::is_signed_v<T>) {
                const quint64 maximum = quint64(std::numeric_limits<T>::max());
                const quint64 patterns = quint64(1) << (8 * sizeof(T));
                qint64 v = 0;
                if (n.negative) {
                    if (n.magnitude > maximum + 1) return Refusal::OutOfRange;
                    v = -qint64(n.magnitude);
                } else if (n.magnitude <= maximum) {
                    v = qint64(n.magnitude);
                } else if (n.hex && !n.hasSign && n.magnitude < patterns) {
                    v = qint64(n.magnitude) - qint64(patterns);  // the two's-complement pattern
                } else {
                    return Refusal::OutOfRange;
                }
                out = QVariant(static_cast<int>(v));
                return Refusal::None;
            } else {
                if (n.negative && n.magnitude != 0) return Refusal::OutOfRange;
                if (n.magnitude > std::numeric_limits<T>::max()) return Refusal::OutOfRange;
                out = QVariant(static_cast<unsigned int>(n.magnitude));
                return Refusal::None;
            }
        },
        Refusal::UnsupportedType);
}

// A double rounded to the nearest float, as REAL32 holds it. Doubles beyond the largest float by less
// than half its last step round to it; from that point on they round to infinity and do not fit.
Refusal fitReal(double d, QVariant& out) {
    constexpr float largest = std::numeric_limits<float>::max();
    constexpr double roundsToInfinity = 0x1.ffffffp+127;  // the largest float and half its last step
    if (std::isnan(d) || !(std::fabs(d) < roundsToInfinity)) return Refusal::OutOfRange;
    const float f = std::fabs(d) > double(largest) ? (d < 0 ? -largest : largest) : static_cast<float>(d);
    if (f == 0 && d != 0) return Refusal::RoundsToZero;
    out = QVariant::fromValue<float>(f);
    return Refusal::None;
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal REAL32 text, rounded once from its digits to the nearest float (through a double, a text
// next to the midpoint of two floats could round twice and end on the wrong one, or on infinity or 0).
Refusal parseReal(const QString& text, QVariant& out) {
    const QByteArray bytes = text.trimmed().toLatin1();  // other characters become '?': unparsable
    const char* const first = bytes.constData();
    const char* const last = first + bytes.size();
    const char* p = first;
    if (p != last && (*p == '+' || *p == '-')) ++p;
    const QLatin1String word(p, int(last - p));
    if (word.compare(QLatin1String("inf"), Qt::CaseInsensitive) == 0 ||
        word.compare(QLatin1String("nan"), Qt::CaseInsensitive) == 0)
        return Refusal::OutOfRange;

    // The scan also finds the decimal order of the first non-zero digit (1 for 12.5, -2 for 0.01, with
    // the exponent added), which tells a number too large from one too small when neither fits.
    int digits = 0;
    int leadingDigits = 0;  // significant digits before the point
    int zerosAfterPoint = 0;
    bool nonZero = false;
    for (; p != last && isAsciiDigit(*p); ++p, ++digits) {
        nonZero = nonZero || *p != '0';
        if (nonZero) ++leadingDigits;
    }
    if (p != last && *p == '.') {
        for (++p; p != last && isAsciiDigit(*p); ++p, ++digits) {
            if (!nonZero && *p == '0') ++zerosAfterPoint;
            nonZero = nonZero || *p != '0';
        }
    }
    if (digits == 0) return Refusal::Unparsable;
    long exponent = 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p != last && *p == '-';
        if (p != last && (*p == '+' || *p == '-')) ++p;
        int exponentDigits = 0;
        for (; p != last && isAsciiDigit(*p); ++p, ++exponentDigits)
            exponent = std::min(exponent * 10 + (*p - '0'), 1000000L);  // far beyond any float already
        if (exponentDigits == 0) return Refusal::Unparsable;
        if (negative) exponent = -exponent;
    }
    if (p != last) return Refusal::Unparsable;

    float f = 0;
    const char* const start = *first == '+' ? first + 1 : first;  // from_chars takes no plus sign
    const std::from_chars_result result = std::from_chars(start, last, f);
    const long order = (leadingDigits > 0 ? leadingDigits - 1 : -(zerosAfterPoint + 1)) + exponent;
    if (result.ec == std::errc::result_out_of_range || std::isinf(f) || (f == 0 && nonZero))
        return order >= 0 ? Refusal::OutOfRange : Refusal::RoundsToZero;
    if (result.ec != std::errc() || result.ptr != last) return Refusal::Unparsable;
    out = QVariant::fromValue<float>(f);
    return Refusal::None;
}

bool isUnsignedKind(int userType) {
    switch (userType) {
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::ULong:
        case QMetaType::UShort:
        case QMetaType::UChar:
            return true;
        default:
            return false;
    }
}

QString tr(const char* text) {
    return QCoreApplication::translate("ValueText", text);
}

}  // namespace

Refusal parseWhole(const QString& text, Base base, WholeNumber& number) {
    const QString t = text.trimmed();
    WholeNumber n;
    int pos = 0;
    if (pos < t.size() && (t.at(pos) == QLatin1Char('+') || t.at(pos) == QLatin1Char('-'))) {
        n.hasSign = true;
        n.negative = t.at(pos) == QLatin1Char('-');
        ++pos;
    }
    if (base != Base::Decimal && t.midRef(pos).startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        pos += 2;
        n.hex = true;
    } else {
        n.hex = base == Base::Hexadecimal;
    }
    if (pos >= t.size()) return Refusal::Unparsable;
    const quint64 radix = n.hex ? 16 : 10;
    bool overflow = false;
    for (; pos < t.size(); ++pos) {
        const int digit = digitValue(t.at(pos));
        if (digit < 0 || quint64(digit) >= radix) return Refusal::Unparsable;
        if (n.magnitude > (std::numeric_limits<quint64>::max() - quint64(digit)) / radix)
            overflow = true;
        else
            n.magnitude = n.magnitude * radix + quint64(digit);
    }
    if (overflow) return Refusal::OutOfRange;
    number = n;
    return Refusal::None;
}

Refusal parse(int dataType, const QString& text, Base base, QVariant& value) {
    if (dataType < FirstElementTypeCode || dataType > LastElementTypeCode) return Refusal::UnsupportedType;
    if (dataType == VELTRONA_REAL32) return parseReal(text, value);
    WholeNumber n;
    const Refusal refusal = parseWhole(text, base, n);
    if (refusal != Refusal::None) return refusal;
    return fitWhole(dataType, n, value);
}

bool parse(int dataType, const QString& text, Base base, QVariant& value, QString& error) {
    const Refusal refusal = parse(dataType, text, base, value);
    error = refusalText(refusal, text);
    return refusal == Refusal::None;
}

Refusal convert(int dataType, const QVariant& in, QVariant& out) {
    if (dataType < FirstElementTypeCode || dataType > LastElementTypeCode) return Refusal::UnsupportedType;
    if (!in.isValid()) return Refusal::Unparsable;
    const int userType = in.userType();
    if (userType == QMetaType::QString) return parse(dataType, in.toString(), Base::DecimalOrHex, out);
    bool ok = false;
    if (dataType == VELTRONA_REAL32) {
        const double d = in.toDouble(&ok);
        return ok ? fitReal(d, out) : Refusal::Unparsable;
    }
    WholeNumber n;
    if (userType == QMetaType::Double || userType == QMetaType::Float) {
        const double d = in.toDouble(&ok);
        if (!ok || std::isnan(d)) return Refusal::Unparsable;
        if (std::isinf(d) || std::fabs(d) >= 18446744073709551616.0) return Refusal::OutOfRange;
        if (d != std::trunc(d)) return Refusal::NotWhole;
        n.negative = d < 0;
        n.magnitude = quint64(std::fabs(d));
    } else if (isUnsignedKind(userType)) {
        n.magnitude = in.toULongLong(&ok);
        if (!ok) return Refusal::Unparsable;
    } else {
        const qint64 v = in.toLongLong(&ok);
        if (!ok) return Refusal::Unparsable;
        n.negative = v < 0;
        n.magnitude = v < 0 ? quint64(-(v + 1)) + 1 : quint64(v);
    }
    return fitWhole(dataType, n, out);
}

bool convert(int dataType, const QVariant& in, QVariant& out, QString& error) {
    const Refusal refusal = convert(dataType, in, out);
    error = refusalText(refusal, in.toString());
    return refusal == Refusal::None;
}

QString refusalText(Refusal refusal, const QString& text) {
    switch (refusal) {
        case Refusal::None:
            return QString();
        case Refusal::Unparsable:
            return tr("数值\"%1\"无法解析，未发送！").arg(text);
        case Refusal::NotWhole:
            return tr("数值\"%1\"不是整数，未发送！").arg(text);
        case Refusal::OutOfRange:
            return tr("数值\"%1\"超出数据类型范围，未发送！").arg(text);
        case Refusal::RoundsToZero:
            return tr("数值\"%1\"不为0，但太接近0，数据类型只能存为0，未发送！").arg(text);
        case Refusal::UnsupportedType:
            return tr("不支持的数据类型，未发送！");
    }
    return QString();
}

QString realText(float value) {
    char text[32];  // the longest is 15 characters, as -1.17549435e-38
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    return QString::fromLatin1(text, int(result.ptr - text));
}

QString rangeText(int dataType) {
    return withElementType<QString>(dataType, [](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (std::is_floating_point_v<T>) {
            return QStringLiteral("real32: -%1 .. %1").arg(realText(std::numeric_limits<T>::max()));
        } else {
            return QStringLiteral("%1int%2: %3 .. %4")
                .arg(std::is_signed_v<T> ? QString() : QStringLiteral("u"))
                .arg(8 * sizeof(T))
                .arg(format(std::numeric_limits<T>::min()), format(std::numeric_limits<T>::max()));
        }
    });
}

}  // namespace ValueText

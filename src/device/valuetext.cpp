#include "device/valuetext.h"

#include <QCoreApplication>
#include <cmath>
#include <limits>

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

Refusal fitReal(double d, QVariant& out) {
    if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max()))
        return Refusal::OutOfRange;
    out = QVariant::fromValue<float>(static_cast<float>(d));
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
    if (dataType == VELTRONA_REAL32) {
        bool ok = false;
        const double d = text.trimmed().toDouble(&ok);
        if (!ok) return Refusal::Unparsable;
        return fitReal(d, value);
    }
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
        case Refusal::UnsupportedType:
            return tr("不支持的数据类型，未发送！");
    }
    return QString();
}

QString rangeText(int dataType) {
    return withElementType<QString>(dataType, [](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (std::is_floating_point_v<T>) {
            return QStringLiteral("real32: -%1 .. %1").arg(format(std::numeric_limits<T>::max()));
        } else {
            return QStringLiteral("%1int%2: %3 .. %4")
                .arg(std::is_signed_v<T> ? QString() : QStringLiteral("u"))
                .arg(8 * sizeof(T))
                .arg(format(std::numeric_limits<T>::min()), format(std::numeric_limits<T>::max()));
        }
    });
}

}  // namespace ValueText

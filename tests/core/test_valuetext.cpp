// The one parser and range check of typed values: what each data type accepts in each base, where its
// limits are, what a refusal says, and the conversion of held values that every typed write uses.
#include <gtest/gtest.h>

#include <QVariant>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "device/type.h"
#include "device/valuetext.h"

using ValueText::Base;
using ValueText::Refusal;

namespace {

// Gives each refusal's name, so EXPECT_STREQ prints names rather than numbers when a case fails;
// "?" covers a value outside the enumeration.
const char* name(Refusal r) {
    switch (r) {
        case Refusal::None:
            return "None";
        case Refusal::Unparsable:
            return "Unparsable";
        case Refusal::NotWhole:
            return "NotWhole";
        case Refusal::OutOfRange:
            return "OutOfRange";
        case Refusal::RoundsToZero:
            return "RoundsToZero";
        case Refusal::UnsupportedType:
            return "UnsupportedType";
    }
    return "?";
}

// Short names for the type codes and bases keep each case on one line.
constexpr int I8 = VELTRONA_INTEGER8;
constexpr int I16 = VELTRONA_INTEGER16;
constexpr int I32 = VELTRONA_INTEGER32;
constexpr int U8 = VELTRONA_UNSIGNED8;
constexpr int U16 = VELTRONA_UNSIGNED16;
constexpr int U32 = VELTRONA_UNSIGNED32;
constexpr int R32 = VELTRONA_REAL32;
constexpr Base Dec = Base::Decimal;
constexpr Base Hex = Base::Hexadecimal;
constexpr Base Any = Base::DecimalOrHex;

// kMax is the largest finite float; kTiny is the smallest positive one, the denormal 2^-149.
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

// The float's bit pattern: tells -0 from 0 and compares exactly.
uint32_t bitsOf(float f) {
    // memcpy copies the bits without breaking aliasing rules. Two floats then compare equal only
    // when every bit matches, unlike with ==, which holds for 0 and -0.
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

}  // namespace

// Decimal text is a value with an optional sign. Hexadecimal text without a sign is the type's bit
// pattern, so for INTEGER8 "80" is -128 and "FF" is -1. A signed hexadecimal is a value, so "-80"
// is -128, while "+FF" (255) and "-81" (-129) are out of range. DecimalOrHex reads hexadecimal
// only after 0x.
TEST(ValueText, WholeNumbersPerTypeAndBase) {
    struct Case {
        int type;
        Base base;
        const char* text;
        Refusal refusal;
        qint64 value;  // when accepted
    } cases[] = {
        // INTEGER8 limits in every base; hexadecimal digits without a sign are the type's pattern.
        {I8, Dec, "-128", Refusal::None, -128},
        {I8, Dec, "127", Refusal::None, 127},
        {I8, Dec, "+127", Refusal::None, 127},
        {I8, Dec, "128", Refusal::OutOfRange, 0},
        {I8, Dec, "-129", Refusal::OutOfRange, 0},
        {I8, Dec, "255", Refusal::OutOfRange, 0},
        {I8, Hex, "7F", Refusal::None, 127},
        {I8, Hex, "80", Refusal::None, -128},
        {I8, Hex, "ff", Refusal::None, -1},
        {I8, Hex, "0xFF", Refusal::None, -1},
        {I8, Hex, "-80", Refusal::None, -128},
        {I8, Hex, "-81", Refusal::OutOfRange, 0},
        {I8, Hex, "+FF", Refusal::OutOfRange, 0},
        {I8, Hex, "-FF", Refusal::OutOfRange, 0},
        {I8, Hex, "100", Refusal::OutOfRange, 0},
        {I8, Any, "0xFF", Refusal::None, -1},
        {I8, Any, "-0x80", Refusal::None, -128},
        {I8, Any, "100", Refusal::None, 100},  // decimal without 0x
        {I8, Any, "200", Refusal::OutOfRange, 0},
        // INTEGER16 and INTEGER32.
        {I16, Dec, "-32768", Refusal::None, -32768},
        {I16, Dec, "32767", Refusal::None, 32767},
        {I16, Dec, "32768", Refusal::OutOfRange, 0},
        {I16, Hex, "8000", Refusal::None, -32768},
        {I16, Hex, "FFFF", Refusal::None, -1},
        {I16, Hex, "10000", Refusal::OutOfRange, 0},
        {I32, Dec, "-2147483648", Refusal::None, std::numeric_limits<int32_t>::min()},
        {I32, Dec, "2147483647", Refusal::None, std::numeric_limits<int32_t>::max()},
        {I32, Dec, "2147483648", Refusal::OutOfRange, 0},
        {I32, Dec, "-2147483649", Refusal::OutOfRange, 0},
        {I32, Hex, "80000000", Refusal::None, std::numeric_limits<int32_t>::min()},
        {I32, Hex, "FFFFFFFF", Refusal::None, -1},
        {I32, Any, "0x100000000", Refusal::OutOfRange, 0},
        // Unsigned types: no sign but -0, nothing beyond the width.
        {U8, Dec, "0", Refusal::None, 0},
        {U8, Dec, "255", Refusal::None, 255},
        {U8, Dec, "256", Refusal::OutOfRange, 0},
        {U8, Dec, "-1", Refusal::OutOfRange, 0},
        {U8, Dec, "-0", Refusal::None, 0},
        {U8, Hex, "ff", Refusal::None, 255},
        {U8, Any, "0XfF", Refusal::None, 255},
        {U8, Any, "0x100", Refusal::OutOfRange, 0},
        {U16, Dec, "65535", Refusal::None, 65535},
        {U16, Dec, "65536", Refusal::OutOfRange, 0},
        {U16, Hex, "1F", Refusal::None, 31},
        {U32, Dec, "4294967295", Refusal::None, 4294967295ll},
        {U32, Dec, "4294967296", Refusal::OutOfRange, 0},
        {U32, Hex, "FFFFFFFF", Refusal::None, 4294967295ll},
        {U32, Hex, "100000000", Refusal::OutOfRange, 0},
        {U32, Dec, "99999999999999999999999", Refusal::OutOfRange, 0},  // beyond 64 bits
        {U32, Hex, "FFFFFFFFFFFFFFFFF", Refusal::OutOfRange, 0},
        {U32, Dec, " 42 ", Refusal::None, 42},
        // Text that is no whole number of the base.
        {U16, Dec, "1F", Refusal::Unparsable, 0},
        {U16, Dec, "0x10", Refusal::Unparsable, 0},  // a stored decimal value stays decimal
        {U16, Dec, "", Refusal::Unparsable, 0},
        {U16, Dec, "   ", Refusal::Unparsable, 0},
        {U16, Dec, "+", Refusal::Unparsable, 0},
        {U16, Dec, "- 1", Refusal::Unparsable, 0},
        {U16, Dec, "1.5", Refusal::Unparsable, 0},
        {U16, Dec, "1e3", Refusal::Unparsable, 0},
        {U16, Dec, "12a", Refusal::Unparsable, 0},
        {U16, Dec, "1 2", Refusal::Unparsable, 0},
        {U16, Dec, "\xd9\xa3", Refusal::Unparsable, 0},  // an Arabic-Indic digit
        {U16, Any, "0x", Refusal::Unparsable, 0},
        {U16, Any, "x10", Refusal::Unparsable, 0},
        {U16, Any, "0x0x1", Refusal::Unparsable, 0},
        {U16, Hex, "0xZZ", Refusal::Unparsable, 0},
        {U16, Hex, "G", Refusal::Unparsable, 0},
        // Codes without a typed accessor.
        {VELTRONA_VISIBLE_STRING, Dec, "1", Refusal::UnsupportedType, 0},
        {0, Dec, "1", Refusal::UnsupportedType, 0},
        {1, Dec, "1", Refusal::UnsupportedType, 0},
        {10, Dec, "1", Refusal::UnsupportedType, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " base " << int(c.base) << " '" << c.text << "'");
        // A sentinel: a refused case must leave it as it was.
        QVariant value(QStringLiteral("untouched"));
        // fromUtf8 turns the byte pair of the Arabic-Indic case into a single non-ASCII character.
        const Refusal r = ValueText::parse(c.type, QString::fromUtf8(c.text), c.base, value);
        EXPECT_STREQ(name(r), name(c.refusal));
        if (c.refusal != Refusal::None) {
            EXPECT_EQ(value, QVariant(QStringLiteral("untouched"))) << "a refusal gives no value";
            continue;
        }
        // Only accepted cases reach this point. Codes up to I32 count as signed, which relies on
        // the unsigned codes lying above I32. Signed types must give an Int and unsigned ones a
        // UInt.
        const bool isSigned = c.type <= I32;
        EXPECT_EQ(value.userType(), isSigned ? int(QMetaType::Int) : int(QMetaType::UInt));
        // The unsigned value goes through qulonglong, so 4294967295 is not read as a negative Int.
        EXPECT_EQ(isSigned ? value.toLongLong() : qint64(value.toULongLong()), c.value);
    }
}

// REAL32 text is always read as a decimal number whatever base is given, so "0x10" is refused. inf
// and nan parse but count as out of range, and a comma is no decimal separator.
TEST(ValueText, RealNumbersAreDecimalInEveryBase) {
    struct Case {
        Base base;
        const char* text;
        Refusal refusal;
        float value;
    } cases[] = {
        {Dec, "1.5", Refusal::None, 1.5f},
        {Hex, "1.5", Refusal::None, 1.5f},  // the hex flag does not apply to REAL32
        {Any, "-0.25", Refusal::None, -0.25f},
        {Dec, " 1e38 ", Refusal::None, 1e38f},
        {Dec, "10", Refusal::None, 10.0f},
        {Dec, "3.5e38", Refusal::OutOfRange, 0},
        {Dec, "-1e39", Refusal::OutOfRange, 0},
        {Dec, "inf", Refusal::OutOfRange, 0},
        {Dec, "nan", Refusal::OutOfRange, 0},
        {Any, "0x10", Refusal::Unparsable, 0},
        {Dec, "abc", Refusal::Unparsable, 0},
        {Dec, "1,5", Refusal::Unparsable, 0},
        {Dec, "", Refusal::Unparsable, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QVariant value;
        // The text converts to QString implicitly; the value is only looked at when the case is
        // accepted.
        EXPECT_STREQ(name(ValueText::parse(R32, c.text, c.base, value)), name(c.refusal));
        if (c.refusal != Refusal::None) continue;
        EXPECT_EQ(value.userType(), int(QMetaType::Float));
        EXPECT_FLOAT_EQ(value.toFloat(), c.value);
    }
}

// A REAL32 text is rounded once, from its digits, to the nearest float: every text that rounds to a
// finite float is taken, also next to the midpoints where a detour through a double rounds twice.
TEST(ValueText, RealTextsRoundOnceToTheNearestFloat) {
    // 2^128 - 2^103, halfway between the largest float and 2^128 (a tie rounds up, to infinity), and
    // 2^-150, halfway between 0 and the smallest float (a tie rounds to 0).
    const char* const toInfinity = "340282356779733661637539395458142568448";
    const char* const toZero =
        "7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791"
        "015625e-46";
    struct Case {
        QString text;
        Refusal refusal;
        float value;  // when accepted, bit for bit
    } cases[] = {
        // Around the largest float.
        {"3.4028235e38", Refusal::None, kMax},  // its shortest text
        {"3.40282356e38", Refusal::None, kMax},
        {"-3.4028235e+38", Refusal::None, -kMax},
        {"340282356779733661637539395458142568447", Refusal::None, kMax},  // a double would be the tie
        {toInfinity, Refusal::OutOfRange, 0},
        {"3.4028236e38", Refusal::OutOfRange, 0},
        {"3.5e38", Refusal::OutOfRange, 0},
        {"-3.5e38", Refusal::OutOfRange, 0},
        {"1e400", Refusal::OutOfRange, 0},
        // Around 0: denormals are taken, a non-zero text that rounds to 0 is not.
        {"1e-45", Refusal::None, kTiny},  // its shortest text
        {"8e-46", Refusal::None, kTiny},
        {QString(toZero).replace("625e", "626e"), Refusal::None, kTiny},  // a double would be the tie
        {"1.1754942e-38", Refusal::None, 1.1754942e-38f},
        {toZero, Refusal::RoundsToZero, 0},
        {"1e-46", Refusal::RoundsToZero, 0},
        {"-1e-46", Refusal::RoundsToZero, 0},
        {"0.0000000000000000000000000000000000000000000001", Refusal::RoundsToZero, 0},
        {"1e-400", Refusal::RoundsToZero, 0},
        {"0", Refusal::None, 0.0f},
        {"-0", Refusal::None, -0.0f},
        {"0.000e999", Refusal::None, 0.0f},
        // Whole numbers beyond 2^24 become the nearest float; a tie goes to the even one.
        {"16777217", Refusal::None, 16777216.0f},
        {"16777217.000000001", Refusal::None, 16777218.0f},  // a double would be the tie
        {"123456789", Refusal::None, 123456792.0f},
        {"100.274994", Refusal::None, 100.274994f},
        // The forms taken, and the ones refused as before: infinity and NaN, hexadecimal floats.
        {" +1.5\t", Refusal::None, 1.5f},
        {".5", Refusal::None, 0.5f},
        {"5.", Refusal::None, 5.0f},
        {"1E3", Refusal::None, 1000.0f},
        {"2e-3", Refusal::None, 0.002f},
        {"inf", Refusal::OutOfRange, 0},
        {"-INF", Refusal::OutOfRange, 0},
        {"nan", Refusal::OutOfRange, 0},
        {"+NaN", Refusal::OutOfRange, 0},
        {"Infinity", Refusal::Unparsable, 0},
        {"0x1p3", Refusal::Unparsable, 0},
        {"1e", Refusal::Unparsable, 0},
        {"e5", Refusal::Unparsable, 0},
        {"1e+", Refusal::Unparsable, 0},
        {".", Refusal::Unparsable, 0},
        {"-", Refusal::Unparsable, 0},
        {"+-1", Refusal::Unparsable, 0},
        {"1.5f", Refusal::Unparsable, 0},
        {"1.2.3", Refusal::Unparsable, 0},
        {"1 5", Refusal::Unparsable, 0},
        {QString::fromUtf8("\xd9\xa3"), Refusal::Unparsable, 0},  // an Arabic-Indic digit
    };
    // Bits are compared, not values. EXPECT_FLOAT_EQ allows a few ulps and == treats -0 as 0, and
    // either would hide a wrong rounding.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QVariant value(QStringLiteral("untouched"));
        EXPECT_STREQ(name(ValueText::parse(R32, c.text, Dec, value)), name(c.refusal));
        if (c.refusal != Refusal::None) {
            EXPECT_EQ(value, QVariant(QStringLiteral("untouched")));
            continue;
        }
        EXPECT_EQ(value.userType(), int(QMetaType::Float));
        EXPECT_EQ(bitsOf(value.toFloat()), bitsOf(c.value)) << value.toFloat();
    }
    // The overload with an error string returns false on refusal and puts the message in error.
    // RoundsToZero has its own text, distinct from the out-of-range one.
    QVariant unused;
    QString error;
    EXPECT_FALSE(ValueText::parse(R32, "1e-46", Dec, unused, error));
    EXPECT_EQ(error, "数值\"1e-46\"不为0，但太接近0，数据类型只能存为0，未发送！");
    EXPECT_FALSE(ValueText::parse(R32, "3.5e38", Dec, unused, error));
    EXPECT_EQ(error, "数值\"3.5e38\"超出数据类型范围，未发送！");
}

// A float's text is the shortest that reads back to it, in plain decimal unless the exponent form is
// shorter.
TEST(ValueText, RealTextIsTheShortestThatReadsBack) {
    // 100000 becomes "1e+05", five characters against six, and 0.0001 becomes "1e-04" for the same
    // reason. 0.001 stays "0.001" because "1e-03" is no shorter. The exponent carries a sign and
    // at least two digits, and infinities and NaN give inf, -inf and nan.
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {500.0f, "500"},
        {10.0f, "10"},
        {0.1f, "0.1"},
        {0.001f, "0.001"},
        {123456.79f, "123456.79"},
        {1.0f / 3.0f, "0.33333334"},
        {16777216.0f, "16777216"},
        {123456792.0f, "123456792"},
        {100.274994f, "100.274994"},  // nine significant digits, plain
        {10.0000105f, "10.0000105"},
        {-65.0f, "-65"},
        {0.0f, "0"},
        {-0.0f, "-0"},
        {1e30f, "1e+30"},
        {kTiny, "1e-45"},
        {kMax, "3.4028235e+38"},
        {-kMax, "-3.4028235e+38"},
        {std::numeric_limits<float>::min(), "1.1754944e-38"},
        {100000.0f, "1e+05"},  // "100000" is longer
        {0.0001f, "1e-04"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
    };
    for (const Case& c : cases) EXPECT_EQ(ValueText::realText(c.value), c.text) << c.text;

    // Floats spread over the whole range: the text reads back to the very float and is never longer
    // than the shortest exponent form that does.
    for (uint64_t bits = 0; bits < 0x7F800000u; bits += 99991) {
        for (const float sign : {1.0f, -1.0f}) {
            float f = 0;
            const uint32_t pattern = uint32_t(bits);
            std::memcpy(&f, &pattern, sizeof f);
            f *= sign;
            const QString text = ValueText::realText(f);
            SCOPED_TRACE(text.toStdString());
            QVariant back;
            // ASSERT stops at the first bad float, so one fault does not flood the output with
            // thousands of failures.
            ASSERT_STREQ(name(ValueText::parse(R32, text, Dec, back)), "None");
            ASSERT_EQ(bitsOf(back.toFloat()), bitsOf(f));
            // QString::number with 0 to 8 decimals gives exponent forms of 1 to 9 significant
            // digits. The first that parses back to f is the shortest such form, and realText's
            // text may be no longer than it. Nine significant digits read back to any float, so
            // the loop meets one.
            for (int decimals = 0; decimals < 9; ++decimals) {
                const QString exponentForm = QString::number(double(f), 'e', decimals);
                if (ValueText::parse(R32, exponentForm, Dec, back) == Refusal::None && back.toFloat() == f) {
                    ASSERT_LE(text.size(), exponentForm.size()) << exponentForm.toStdString();
                    break;
                }
            }
        }
    }
}

// The five-argument parse returns true exactly when the case expects no message. It overwrites
// error in every case here, so "old" becomes empty on success. Messages quote the text as typed,
// blanks included.
TEST(ValueText, RefusalsSayWhyAndThatNothingWasSent) {
    struct Case {
        int type;
        const char* text;
        const char* message;
    } cases[] = {
        {U8, "300", "数值\"300\"超出数据类型范围，未发送！"},
        {U8, "abc", "数值\"abc\"无法解析，未发送！"},
        {U8, " 1x ", "数值\" 1x \"无法解析，未发送！"},  // as typed
        {VELTRONA_VISIBLE_STRING, "x", "不支持的数据类型，未发送！"},
        {U8, "7", ""},
    };
    for (const Case& c : cases) {
        QVariant value;
        QString error = QStringLiteral("old");
        EXPECT_EQ(ValueText::parse(c.type, c.text, Dec, value, error), *c.message == '\0') << c.text;
        EXPECT_EQ(error, QString::fromUtf8(c.message)) << c.text;
    }
    // refusalText builds the same messages from a refusal and a text; None gives an empty string.
    EXPECT_EQ(ValueText::refusalText(Refusal::NotWhole, "1.5"), "数值\"1.5\"不是整数，未发送！");
    EXPECT_EQ(ValueText::refusalText(Refusal::None, "1"), "");
}

// convert checks a value already held in a QVariant. Numbers are values, never bit patterns, so
// 4000000000 is out of range for INTEGER32. Doubles must be whole for integer types: 2.0 is taken,
// 1.5 is NotWhole. true counts as 1. Text is parsed as decimal, or hexadecimal after 0x, where
// "0xFF" for INTEGER8 is a pattern giving -1. An empty QVariant is unparsable.
TEST(ValueText, HeldValuesAreCheckedAsTypedTextIs) {
    struct Case {
        int type;
        QVariant in;
        Refusal refusal;
        QVariant out;
    } cases[] = {
        {I8, QVariant(-128), Refusal::None, QVariant(-128)},
        {I8, QVariant(200), Refusal::OutOfRange, {}},
        {I16, QVariant(2.0), Refusal::None, QVariant(2)},
        {I16, QVariant(1.5), Refusal::NotWhole, {}},
        {I16, QVariant(std::numeric_limits<double>::infinity()), Refusal::OutOfRange, {}},
        {I16, QVariant(1e30), Refusal::OutOfRange, {}},
        {I32, QVariant(4000000000u), Refusal::OutOfRange, {}},  // numbers are values, never patterns
        {I32, QVariant(std::numeric_limits<qlonglong>::min()), Refusal::OutOfRange, {}},
        {I32, QVariant(true), Refusal::None, QVariant(1)},
        {U8, QVariant(300u), Refusal::OutOfRange, {}},
        {U8, QVariant(-1), Refusal::OutOfRange, {}},
        {U8, QVariant(-1.0), Refusal::OutOfRange, {}},
        {U8, QVariant(255.0), Refusal::None, QVariant(255u)},
        {U32, QVariant(qulonglong(1) << 40), Refusal::OutOfRange, {}},
        {U32, QVariant(std::numeric_limits<qulonglong>::max()), Refusal::OutOfRange, {}},
        {U32, QVariant(QStringLiteral("4294967295")), Refusal::None, QVariant(4294967295u)},
        // Text is read as an operator types it: decimal, or hexadecimal after 0x.
        {U8, QVariant(QStringLiteral("0x10")), Refusal::None, QVariant(16u)},
        {I8, QVariant(QStringLiteral("0xFF")), Refusal::None, QVariant(-1)},
        {U8, QVariant(QStringLiteral("--")), Refusal::Unparsable, {}},
        {U8, QVariant(QStringLiteral("1.0")), Refusal::Unparsable, {}},
        {U8, QVariant(), Refusal::Unparsable, {}},
        {R32, QVariant(7), Refusal::None, QVariant(7.0f)},
        {R32, QVariant(0.1), Refusal::None, QVariant(0.1f)},
        {R32, QVariant(1e39), Refusal::OutOfRange, {}},
        // REAL32 numbers round to the nearest float, up to half the largest float's last step beyond it.
        {R32, QVariant(3.4028235e38), Refusal::None, QVariant(kMax)},
        {R32, QVariant(0x1.fffffefffffffp+127), Refusal::None, QVariant(kMax)},
        {R32, QVariant(-0x1.fffffefffffffp+127), Refusal::None, QVariant(-kMax)},
        {R32, QVariant(0x1.ffffffp+127), Refusal::OutOfRange, {}},
        {R32, QVariant(std::numeric_limits<double>::infinity()), Refusal::OutOfRange, {}},
        {R32, QVariant(std::nan("")), Refusal::OutOfRange, {}},
        {R32, QVariant(double(kTiny)), Refusal::None, QVariant(kTiny)},
        {R32, QVariant(1e-46), Refusal::RoundsToZero, {}},
        {R32, QVariant(-1e-46), Refusal::RoundsToZero, {}},
        {R32, QVariant(QStringLiteral("1e-46")), Refusal::RoundsToZero, {}},
        {R32, QVariant(16777217.0), Refusal::None, QVariant(16777216.0f)},
        {R32, QVariant(QStringLiteral("-2.5")), Refusal::None, QVariant(-2.5f)},
        {VELTRONA_VISIBLE_STRING, QVariant(1), Refusal::UnsupportedType, {}},
    };
    // For REAL32, 0x1.fffffefffffffp+127 lies just under 0x1.ffffffp+127, the midpoint between
    // kMax and 2^128, and rounds to kMax. The midpoint itself ties to the even neighbour, 2^128,
    // which is no finite float, so it is refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " " << c.in.typeName() << " " << c.in.toString().toStdString());
        QVariant out;
        EXPECT_STREQ(name(ValueText::convert(c.type, c.in, out)), name(c.refusal));
        // A refusal leaves out as an empty QVariant, which is what the {} cases hold.
        EXPECT_EQ(out, c.out);
        // QVariant equality compares numbers of different types by value, so the type is checked
        // on its own: 255.0 for UNSIGNED8 must come out as a UInt, not an Int or a double.
        EXPECT_EQ(out.userType(), c.out.userType());
    }
    // The typed accessors convert through the same check.
    int8_t i8 = 5;
    EXPECT_FALSE(convertVariant<int8_t>(QVariant(200), i8));
    EXPECT_EQ(i8, 5);
    EXPECT_TRUE(convertVariant<int8_t>(QVariant(QStringLiteral("0x80")), i8));
    EXPECT_EQ(i8, -128);
    uint32_t u32 = 0;
    // 4294967295.0 is whole and within UNSIGNED32, so a double fills the uint32_t exactly.
    EXPECT_TRUE(convertVariant<uint32_t>(QVariant(4294967295.0), u32));
    EXPECT_EQ(u32, 4294967295u);
    float f = 0;
    EXPECT_TRUE(convertVariant<float>(QVariant(-7.25f), f));
    EXPECT_FLOAT_EQ(f, -7.25f);
}

// rangeText names a type and its limits, REAL32's written as realText writes them; a code without
// an accessor gives an empty string.
TEST(ValueText, RangesAndShownValues) {
    EXPECT_EQ(ValueText::rangeText(I8), "int8: -128 .. 127");
    EXPECT_EQ(ValueText::rangeText(I32), "int32: -2147483648 .. 2147483647");
    EXPECT_EQ(ValueText::rangeText(U8), "uint8: 0 .. 255");
    EXPECT_EQ(ValueText::rangeText(U32), "uint32: 0 .. 4294967295");
    EXPECT_EQ(ValueText::rangeText(R32), "real32: -3.4028235e+38 .. 3.4028235e+38");
    EXPECT_EQ(ValueText::rangeText(VELTRONA_VISIBLE_STRING), "");

    EXPECT_EQ(ValueText::format<int8_t>(-128), "-128");
    EXPECT_EQ(ValueText::format<int32_t>(std::numeric_limits<int32_t>::min()), "-2147483648");
    EXPECT_EQ(ValueText::format<uint8_t>(255), "255");
    EXPECT_EQ(ValueText::format<uint32_t>(4294967295u), "4294967295");
    // format for a float keeps six significant digits, so 1.23456789f shows as 1.23457, unlike
    // realText's shortest text that reads back.
    EXPECT_EQ(ValueText::format(1.23456789f), "1.23457");
    EXPECT_EQ(ValueText::format(-0.5f), "-0.5");
}

// Codes -1 to 12 cover every code with an accessor and some on both sides. withElementType calls
// the lambda with a tag whose type is the code's element type, or returns the fallback, -1 here,
// for any other code. The element's size must equal the accessor's byteSize, and TypeCode must
// lead back to the code.
TEST(ValueText, OneDispatchOverTheTypeCodes) {
    for (int code = -1; code <= 12; ++code) {
        const int size = withElementType<int>(
            code, [](auto tag) { return int(sizeof(typename decltype(tag)::type)); }, -1);
        const int back = withElementType<int>(
            code, [](auto tag) { return TypeCode<typename decltype(tag)::type>::value; });
        // The codes with accessors form one run from INTEGER8 to REAL32; without a fallback, an
        // unknown code gives 0.
        const bool known = code >= VELTRONA_INTEGER8 && code <= VELTRONA_REAL32;
        EXPECT_EQ(size, known ? IType::fromDataType(code)->byteSize() : -1) << code;
        EXPECT_EQ(back, known ? code : 0) << code;
    }
}

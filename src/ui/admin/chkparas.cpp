#include "ui/admin/chkparas.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "device/isdoreadwrite.h"
#include "device/sdodata.h"
#include "device/typecode.h"
#include "manager/plaininifile.h"
#include "veltrona/veltrona.h"

namespace {

constexpr uint32_t kTimeoutMs = 100;
// The one device whose current-loop gain 0x2110 is judged in bands of 10 % and 20 %.
const char* const kBandDeviceName = "TkQX71M305";
const char* const kBandHardwareVersion = "V2.0CANFD";

// An unsigned decimal key; a missing key reads as 0.
uint32_t readUnsigned(const PlainIniFile& file, const QString& key, bool& ok) {
    ok = true;
    if (!file.contains(key)) return 0;
    return file.value(key).toString().trimmed().toUInt(&ok, 10);
}

// A value of the node as the comparison needs it: an exact integer, a float or a text.
struct Actual {
    enum Kind { Integer, Float, Text } kind = Integer;
    qint64 integer = 0;
    double real = 0.0;
    QString text;
};

// The buffer as the type's own width: 8- and 16-bit values are taken from their own bytes (signed ones
// sign-extended), whatever the drive library left in the bytes above them. A type without an element
// type (VISIBLE_STRING) is text.
Actual decode(int type, const uint8_t* buf) {
    Actual a;
    const bool numeric = withElementType<bool>(type, [&a, buf](auto tag) {
        typename decltype(tag)::type v;
        std::memcpy(&v, buf, sizeof v);
        if constexpr (std::is_floating_point_v<decltype(v)>) {
            a.kind = Actual::Float;
            a.real = v;
        } else {
            a.integer = v;
        }
        return true;
    });
    if (!numeric) {
        a.kind = Actual::Text;
        a.text = QString::fromUtf8(reinterpret_cast<const char*>(buf));
    }
    return a;
}

// The expected number of a numeric entry (types 2..8); false when the text is no number of that type.
bool parseExpected(const ChkEntry& entry, Actual& expected) {
    SDOData command(entry.index, entry.subIndex);
    command.type = static_cast<veltrona_DataType>(entry.type);
    command.isHex = entry.isHex;
    command.writeValue = entry.value;
    QVariant value;
    QString error;
    if (!ISDOReadWrite::parseWriteValue(command, value, error)) return false;
    if (entry.type == VELTRONA_REAL32) {
        expected.kind = Actual::Float;
        expected.real = double(value.toFloat());
    } else if (entry.type <= VELTRONA_INTEGER32) {
        expected.integer = value.toLongLong();
    } else {
        expected.integer = qint64(value.toULongLong());
    }
    return true;
}

QString hex(uint32_t v) {
    return QString::number(v, 16);
}

// The node's value for the report: integers exactly (in hexadecimal too for a hexadecimal entry), floats
// with six significant digits.
QString shown(const ChkEntry& entry, const Actual& a) {
    if (a.kind == Actual::Float) return QString::asprintf("%g", a.real);
    QString text = QString::number(a.integer);
    if (entry.isHex) {
        const int bits = withElementType<int>(
            entry.type, [](auto tag) { return int(sizeof(typename decltype(tag)::type)) * 8; }, 32);
        const quint64 mask = (quint64(1) << bits) - 1;
        text = QStringLiteral("0x%1(%2)").arg(QString::number(quint64(a.integer) & mask, 16), text);
    }
    return text;
}

// |actual - expected| compared with |expected| / divisor, exactly for integers: true when it is larger.
bool beyondShare(const Actual& actual, const Actual& expected, int divisor) {
    if (actual.kind == Actual::Float || expected.kind == Actual::Float) {
        const double e = expected.kind == Actual::Float ? expected.real : double(expected.integer);
        const double a = actual.kind == Actual::Float ? actual.real : double(actual.integer);
        return std::fabs(a - e) * divisor > std::fabs(e);
    }
    const qint64 d = actual.integer > expected.integer ? actual.integer - expected.integer
                                                       : expected.integer - actual.integer;
    const qint64 e = expected.integer < 0 ? -expected.integer : expected.integer;
    return d * divisor > e;
}

bool differs(const Actual& actual, const Actual& expected) {
    if (actual.kind == Actual::Float || expected.kind == Actual::Float) {
        const double e = expected.kind == Actual::Float ? expected.real : double(expected.integer);
        const double a = actual.kind == Actual::Float ? actual.real : double(actual.integer);
        return std::fabs(a - e) > 0.01;
    }
    return actual.integer != expected.integer;
}

}  // namespace

bool Chkparas::readEntries(const QString& fileName, QList<ChkEntry>& entries) {
    entries.clear();
    // Read as stored: a forged typed value is never decoded.
    const PlainIniFile file(fileName);
    const QString entriesGroup = QStringLiteral("DictEntries");
    QString typedEntry;
    QString typedKey;
    if (file.holdsTypedValue()) {
        // A typed value in an entry makes that entry unusable (named in the report); anywhere else it
        // makes the file unusable.
        const QStringList path = file.typedKey().split(QLatin1Char('/'));
        if (path.size() != 3 || path.at(0) != entriesGroup) return false;
        typedEntry = path.at(1);
        typedKey = path.at(2);
    }
    const QStringList groups = file.childGroups(entriesGroup);
    if (!typedEntry.isEmpty() && !groups.contains(typedEntry)) return false;
    for (const QString& group : groups) {
        const QString prefix = entriesGroup + QLatin1Char('/') + group + QLatin1Char('/');
        auto key = [&prefix](const char* name) { return prefix + QLatin1String(name); };
        ChkEntry e;
        e.name = group;
        if (group == typedEntry) e.badKey = typedKey;
        bool ok = true;
        e.index = readUnsigned(file, key("index"), ok);
        if (e.badKey.isEmpty() && (!ok || e.index > 0xFFFF)) e.badKey = QStringLiteral("index");
        e.subIndex = readUnsigned(file, key("subIndex"), ok);
        if (e.badKey.isEmpty() && (!ok || e.subIndex > 0xFF)) e.badKey = QStringLiteral("subIndex");
        if (file.contains(key("type"))) {
            e.type = file.value(key("type")).toString().trimmed().toInt(&ok, 10);
            if (e.badKey.isEmpty() && !ok) e.badKey = QStringLiteral("type");
        }
        const QString hexText = file.value(key("isHex")).toString().trimmed().toLower();
        e.isHex = hexText == QLatin1String("true") || hexText == QLatin1String("1");
        if (e.badKey.isEmpty() && !hexText.isEmpty() && !e.isHex && hexText != QLatin1String("false") &&
            hexText != QLatin1String("0"))
            e.badKey = QStringLiteral("isHex");
        e.value = file.value(key("value")).toString();
        entries.append(e);
    }
    return true;
}

QString Chkparas::fileProblem(const ChkEntry& entry) {
    if (!entry.badKey.isEmpty()) return entry.badKey;
    if (entry.type < VELTRONA_INTEGER8 || entry.type > VELTRONA_REAL32) return QString();
    Actual expected;
    return parseExpected(entry, expected) ? QString() : QStringLiteral("value");
}

bool Chkparas::verify(int deviceIndex, int nodeId, const QList<ChkEntry>& entries, QString& report) {
    const uint8_t d = uint8_t(deviceIndex);
    const uint8_t n = uint8_t(nodeId);
    if (entries.isEmpty()) {
        report = QStringLiteral("[验证失败]配置文件不存在或者检测条目为空!");
        return false;
    }
    // A file with entries that do not parse is refused as a whole before the node is asked anything.
    QStringList problems;
    for (const ChkEntry& e : entries) {
        const QString key = fileProblem(e);
        if (!key.isEmpty()) problems << QStringLiteral("\n条目%1的%2无法解析").arg(e.name, key);
    }
    if (!problems.isEmpty()) {
        report = QStringLiteral("[验证失败]配置文件有误!") + problems.join(QString());
        return false;
    }

    char deviceName[128] = {};
    if (veltrona_getDeviceName(d, n, deviceName, kTimeoutMs, sizeof deviceName) != 0) {
        report = QStringLiteral("[验证失败]读取设备名称失败!");
        return false;
    }
    char hardware[128] = {};
    if (veltrona_getHardwareVersion(d, n, hardware, kTimeoutMs, sizeof hardware) != 0) {
        report = QStringLiteral("[验证失败]读取硬件版本失败!");
        return false;
    }
    const bool bandDevice =
        std::strcmp(deviceName, kBandDeviceName) == 0 && std::strcmp(hardware, kBandHardwareVersion) == 0;

    bool passed = true;
    int32_t angle = 0;
    if (veltrona_readDirectory(d, n, 0x202C, 0, VELTRONA_INTEGER32, &angle, kTimeoutMs, sizeof angle) != 0) {
        report = QStringLiteral("[验证失败]读取数据失败!");
        return false;
    }
    if (angle == 0xffff) {
        report += QStringLiteral("\n[不合格]:主索引0x202c,子索引:0x0,值为0xffff,可能存在错误，请确认!");
        passed = false;
    }

    for (const ChkEntry& e : entries) {
        if (e.type < VELTRONA_INTEGER8 || e.type > VELTRONA_VISIBLE_STRING) {
            report += QStringLiteral("\n[不合格]:主索引0x%1,子索引:0x%2,数据类型%3不支持")
                          .arg(hex(e.index), hex(e.subIndex))
                          .arg(e.type);
            passed = false;
            continue;
        }
        uint8_t buf[64] = {};
        if (veltrona_readDirectory(d, n, uint16_t(e.index), uint8_t(e.subIndex), e.type, buf, kTimeoutMs,
                                   sizeof buf - 1) != 0) {
            report = QStringLiteral("[验证失败]读取字典失败!字典索引:0x%1,子索引:0x%2!")
                         .arg(hex(e.index), hex(e.subIndex));
            return false;
        }
        const Actual actual = decode(e.type, buf);
        if (e.type == VELTRONA_VISIBLE_STRING) {
            if (e.value != actual.text) {
                report += QStringLiteral("\n[不合格]:主索引0x%1,子索引:0x%2,\n预期值:%3,实际值:%4")
                              .arg(hex(e.index), hex(e.subIndex), e.value, actual.text);
                passed = false;
            }
            continue;
        }
        Actual expected;
        parseExpected(e, expected);  // parses: checked above
        const QString line = QStringLiteral("主索引0x%1,子索引:0x%2,\n预期值:%3,实际值:%4")
                                 .arg(hex(e.index), hex(e.subIndex), e.value, shown(e, actual));
        if (bandDevice && e.index == 0x2110 && e.subIndex == 0) {
            if (beyondShare(actual, expected, 5)) {
                report += QStringLiteral("\n[不合格]<大于预期值20%>:") + line;
                passed = false;
            } else if (beyondShare(actual, expected, 10)) {
                report += QStringLiteral("\n[警告]<大于预期值10%>:") + line;
                passed = false;
            }
        } else if (differs(actual, expected)) {
            report += QStringLiteral("\n[不合格]:") + line;
            passed = false;
        }
    }
    if (report.isEmpty()) report = tr("参数验证成功!");
    return passed;
}

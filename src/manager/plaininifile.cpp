#include "manager/plaininifile.h"

#include <QDir>
#include <QTextCodec>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "manager/regularfile.h"

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool endsLineOrMatters(char c) {
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

// One logical line of the file: [start, end) and the first '=' outside quotes (-1 when none).
struct Line {
    int start = 0;
    int end = 0;
    int equals = -1;
};

// The next logical line from `pos` on, before `size`, as the settings store splits them: leading blanks
// skipped, a line ends at a line break or a ';' outside quotes, a backslash carries the next character
// (so a backslash before a break continues the line), a ';' at the start makes the line a comment up to
// the next line break, and the blanks after it are skipped. False at `size`.
bool nextLine(const QByteArray& data, int size, int& pos, Line& line) {
    bool inQuotes = false;
    line.equals = -1;
    int start = pos;
    while (start < size && isBlank(data.at(start))) ++start;
    int i = start;
    while (i < size) {
        while (i < size && !endsLineOrMatters(data.at(i))) ++i;
        if (i >= size) break;
        const char c = data.at(i++);
        if (c == '=') {
            if (!inQuotes && line.equals < 0) line.equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < size) {
                const char escaped = data.at(i++);
                if (i < size) {
                    const char next = data.at(i);
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n')) ++i;
                }
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else {  // ';'
            if (i == start + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r') ++i;
                while (i < size && isBlank(data.at(i))) ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    line.start = start;
    line.end = i;
    return i > start;
}

// A key or section name: '\' stands for '/', "%hh" and "%Uhhhh" for the character of that code.
QString unescapedKey(const QByteArray& data, int from, int to) {
    QString out;
    int i = from;
    while (i < to) {
        const uchar c = uchar(data.at(i));
        if (c == '\\') {
            out += QLatin1Char('/');
            ++i;
            continue;
        }
        if (c != '%' || i == to - 1) {
            out += QLatin1Char(char(c));
            ++i;
            continue;
        }
        int first = i + 1;
        int digits = 2;
        if (data.at(i + 1) == 'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const int code = first + digits > to ? 0 : data.mid(first, digits).toInt(&ok, 16);
        if (!ok) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        out += QChar(ushort(code & 0xFFFF));
        i = first + digits;
    }
    return out;
}

// Drops blanks and tabs at the end of `text`, down to position `limit` at the least.
void chopTrailingBlanks(QString& text, int limit) {
    int n = text.size();
    while (n > limit && (text.at(n - 1) == QLatin1Char(' ') || text.at(n - 1) == QLatin1Char('\t'))) --n;
    text.truncate(n);
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// The character a simple escape ("\n", "\"" ...) stands for, or 0 for none.
char simpleEscape(char c) {
    switch (c) {
        case 'a':
            return '\a';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'v':
            return '\v';
        case '"':
        case '?':
        case '\'':
        case '\\':
            return c;
        default:
            return 0;
    }
}

// The text of a value [from, to) as the settings store unescapes it (bytes as Latin-1, or decoded by
// `codec` piece by piece between escapes, quotes and commas when there is one): quotes group
// text and keep commas and blanks, escapes stand for characters (a numeric escape keeps the low 16 bits
// of its number), a backslash before a line break joins the lines. Blanks are dropped at the start of
// the value and of each item, and at the end of an unquoted one back to the last escape or quote (not
// when the value ends inside an escape). Unquoted commas split the value into a list (true, with the
// items in `items`); otherwise the text is in `text`.
bool unescapedValue(const QByteArray& data, int from, int to, const QTextCodec* codec, QString& text,
                    QStringList& items, qint64& entriesLeft) {
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    bool chopAtEnd = true;
    int chopLimit = 0;  // blanks before this position of `text` stay
    int i = from;
    auto skipBlanks = [&] {
        while (i < to && (data.at(i) == ' ' || data.at(i) == '\t')) ++i;
        chopLimit = text.size();
    };
    // A numeric escape: digits of `base` from i on, taken as one character; false when the value
    // ended in it.
    auto numeric = [&](quint32 value, int base) {
        while (i < to) {
            const char c = data.at(i);
            const bool digit = base == 16 ? isHexDigit(c) : (c >= '0' && c <= '7');
            if (!digit) break;
            value = value * quint32(base) + quint32(base == 16 ? hexValue(c) : c - '0');
            ++i;
        }
        text += QChar(ushort(value & 0xFFFF));
        return i < to;
    };
    skipBlanks();
    while (i < to) {
        const char c = data.at(i);
        if (c == '\\') {
            ++i;
            if (i >= to) {
                chopAtEnd = false;
                break;
            }
            const char e = data.at(i++);
            bool goesOn = true;
            if (const char simple = simpleEscape(e)) {
                text += QLatin1Char(simple);
            } else if (e == 'x') {
                if (i >= to)
                    goesOn = false;
                else if (isHexDigit(data.at(i)))
                    goesOn = numeric(0, 16);
            } else if (e >= '0' && e <= '7') {
                goesOn = numeric(quint32(e - '0'), 8);
            } else if (e == '\n' || e == '\r') {
                if (i < to && (data.at(i) == '\n' || data.at(i) == '\r') && data.at(i) != e) ++i;
            }
            // Any other escaped character is dropped.
            if (!goesOn) {
                chopAtEnd = false;
                break;
            }
            chopLimit = text.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) skipBlanks();
        } else if (c == ',' && !inQuotes) {
            if (--entriesLeft < 0) return false;
            if (!quoted) chopTrailingBlanks(text, chopLimit);
            if (!isList) {
                isList = true;
                items.clear();
            }
            items.append(text);
            text.clear();
            quoted = false;
            ++i;
            skipBlanks();
        } else {
            int j = i + 1;
            while (j < to && data.at(j) != '\\' && data.at(j) != '"' && data.at(j) != ',') ++j;
            if (codec)
                text += codec->toUnicode(data.constData() + i, j - i);
            else
                text += QLatin1String(data.constData() + i, j - i);
            i = j;
        }
    }
    if (chopAtEnd && !quoted) chopTrailingBlanks(text, chopLimit);
    if (isList) items.append(text);
    return isList;
}

// The number of arguments the settings store finds in "@Rect(...)" and its kin: one more than the
// blanks after the '(' at `open`, counting each ')' as the end of one.
int argumentCount(const QString& text, int open) {
    int count = 0;
    for (int i = open + 1; i < text.size(); ++i)
        if (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char(')')) ++count;
    return count;
}

enum class Decoded { Text, Typed };

// A text as the settings store decodes it: typed values are only recognised; "@@..." loses one '@',
// "@String(...)" is the text inside, "@Invalid()" an invalid value; anything else is the text itself.
Decoded decode(const QString& text, QVariant& out) {
    if (text.startsWith(QLatin1Char('@')) && text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant(")) ||
            text.startsWith(QLatin1String("@DateTime(")))
            return Decoded::Typed;
        if (text.startsWith(QLatin1String("@String("))) {
            out = text.mid(8, text.size() - 9);
            return Decoded::Text;
        }
        if ((text.startsWith(QLatin1String("@Rect(")) && argumentCount(text, 5) == 4) ||
            (text.startsWith(QLatin1String("@Size(")) && argumentCount(text, 5) == 2) ||
            (text.startsWith(QLatin1String("@Point(")) && argumentCount(text, 6) == 2))
            return Decoded::Typed;
        if (text == QLatin1String("@Invalid()")) {
            out = QVariant();
            return Decoded::Text;
        }
    }
    out = text.startsWith(QLatin1String("@@")) ? text.mid(1) : text;
    return Decoded::Text;
}

}  // namespace

namespace {

std::atomic<void (*)()> afterRead{nullptr};

// The most read at once: a file growing while read is noticed at the bound within one piece.
constexpr qint64 kPieceBytes = 64 * 1024;

}  // namespace

void PlainIniFile::setAfterReadForTest(void (*hook)()) {
    afterRead = hook;
}

PlainIniFile::PlainIniFile(const QString& fileName) : m_fileName(fileName) {
    parse(readFile(fileName));
}

QByteArray PlainIniFile::readFile(const QString& fileName) {
    const QString shown = QDir::toNativeSeparators(fileName);
    const QString tooLarge =
        tr("文件\"%1\"大于%2 MB，未导入！").arg(shown).arg(kMaxFileBytes / (1024 * 1024));
    RegularFile file;
    switch (file.open(fileName.toUtf8().toStdString())) {
        case RegularFile::Open::Opened:
            break;
        case RegularFile::Open::NotRegular:
            m_refusal = tr("\"%1\"不是普通文件(目录、管道或设备等)，未导入！").arg(shown);
            return QByteArray();
        case RegularFile::Open::Missing:
        case RegularFile::Open::Failed:
            return QByteArray();
    }
    if (file.size() > kMaxFileBytes) {
        m_refusal = tooLarge;
        return QByteArray();
    }
    // Room for what the file held when opened and one byte more, which tells a file that grew past the
    // bound; the buffer grows up to that point only.
    QByteArray data(int(file.size() + 1), Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        if (total == data.size()) {
            if (total > kMaxFileBytes) break;
            data.resize(int(std::min(total * 2, kMaxFileBytes + 1)));
        }
        const qint64 n = file.read(data.data() + total, std::min(qint64(data.size()) - total, kPieceBytes));
        if (n < 0) return QByteArray();
        if (n == 0) break;
        total += n;
        if (void (*hook)() = afterRead.load()) hook();
    }
    if (total > kMaxFileBytes) {
        m_refusal = tooLarge;
        return QByteArray();
    }
    data.truncate(int(total));
    return data;
}

void PlainIniFile::parse(const QByteArray& data) {
    // A file starting with a UTF-8 byte-order mark holds UTF-8 values. The mark is skipped where sections
    // are looked for, but stays in front of the lines above the first section (and so in their first key).
    const bool utf8 = data.startsWith("\xEF\xBB\xBF");
    const QTextCodec* codec = utf8 ? QTextCodec::codecForName("UTF-8") : nullptr;
    // The lines of each section header up to the next one.
    struct Part {
        QString section;  // "" or "Name/"
        int from;
        int to;
    };
    std::vector<Part> parts;
    QString section;
    int from = 0;
    int pos = utf8 ? 3 : 0;
    Line line;
    while (nextLine(data, data.size(), pos, line)) {
        if (--m_entriesLeft < 0) return refuseEntries();
        if (data.at(line.start) != '[') continue;
        parts.push_back({section, from, line.start});
        // The name ends at the first ']' of the line, else at the line's end.
        const char* begin = data.constData() + line.start;
        const void* bracket = std::memchr(begin, ']', size_t(line.end - line.start));
        const int close = bracket ? int(static_cast<const char*>(bracket) - data.constData()) : line.end;
        const QByteArray name = data.mid(line.start + 1, close - line.start - 1).trimmed();
        // The whole name is compared, NUL bytes included: "General" and a NUL byte is a name of its own.
        if (name.compare("general", Qt::CaseInsensitive) == 0) {
            section.clear();
        } else if (name.compare("%general", Qt::CaseInsensitive) == 0) {
            section = QLatin1String(name.constData() + 1, name.size() - 1) + QLatin1Char('/');
        } else {
            section = unescapedKey(name, 0, name.size()) + QLatin1Char('/');
        }
        from = pos;
    }
    parts.push_back({section, from, data.size()});
    // The settings store reads the sections sorted by name, those of one name in file order, and a key
    // read again takes the later value: where sections name the same key ("[Info] a=1" and
    // "[General] Info\a=2"), the one sorted last gives the value, wherever it stands in the file.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const Part& a, const Part& b) { return a.section < b.section; });
    for (const Part& part : parts) {
        pos = part.from;
        while (nextLine(data, part.to, pos, line)) {
            if (line.equals < 0) continue;
            int keyEnd = line.equals;
            while (keyEnd > line.start && (data.at(keyEnd - 1) == ' ' || data.at(keyEnd - 1) == '\t'))
                --keyEnd;
            addValue(part.section + unescapedKey(data, line.start, keyEnd), data, line.equals + 1, line.end,
                     codec);
            if (m_entriesLeft < 0) return refuseEntries();
        }
    }
}

void PlainIniFile::refuseEntries() {
    m_values.clear();
    m_typed = false;
    m_typedKey.clear();
    m_refusal =
        tr("文件\"%1\"中的条目多于%2条，未导入！").arg(QDir::toNativeSeparators(m_fileName)).arg(kMaxEntries);
}

void PlainIniFile::addValue(const QString& key, const QByteArray& data, int from, int to,
                            const QTextCodec* codec) {
    QString text;
    QStringList items;
    QVariant value;
    bool typed = false;
    const bool isList = unescapedValue(data, from, to, codec, text, items, m_entriesLeft);
    if (m_entriesLeft < 0) return;
    if (isList) {
        // A list decodes its items one by one once one of them starts with a single '@'.
        const bool decodesItems = std::any_of(items.cbegin(), items.cend(), [](const QString& item) {
            return item.startsWith(QLatin1Char('@')) && !item.startsWith(QLatin1String("@@"));
        });
        if (decodesItems) {
            QVariantList list;
            for (const QString& item : items) {
                QVariant decoded;
                typed = typed || decode(item, decoded) == Decoded::Typed;
                list.append(decoded);
            }
            value = list;
        } else {
            for (QString& item : items)
                if (item.startsWith(QLatin1String("@@"))) item.remove(0, 1);
            value = items;
        }
    } else {
        typed = decode(text, value) == Decoded::Typed;
    }
    if (typed) {
        if (!m_typed) m_typedKey = key;
        m_typed = true;
        m_values.remove(key);
        return;
    }
    m_values.insert(key, value);
}

QVariant PlainIniFile::value(const QString& key, const QVariant& defaultValue) const {
    if (key.isEmpty()) return QVariant();  // as the settings store answers an empty key
    return m_values.value(lookupKey(key), defaultValue);
}

bool PlainIniFile::contains(const QString& key) const {
    return m_values.contains(lookupKey(key));
}

QString PlainIniFile::lookupKey(const QString& key) {
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

QStringList PlainIniFile::readableKeys() const {
    QStringList keys;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        if (!it.key().isEmpty() && lookupKey(it.key()) == it.key()) keys.append(it.key());
    return keys;
}

QStringList PlainIniFile::childGroups(const QString& group) const {
    const QString prefix = group.isEmpty() ? QString() : group + QLatin1Char('/');
    QStringList groups;
    for (auto it = m_values.lowerBound(prefix); it != m_values.cend() && it.key().startsWith(prefix); ++it) {
        const int slash = it.key().indexOf(QLatin1Char('/'), prefix.size());
        if (slash >= 0) groups.append(it.key().mid(prefix.size(), slash - prefix.size()));
    }
    groups.removeDuplicates();
    std::sort(groups.begin(), groups.end());
    return groups;
}

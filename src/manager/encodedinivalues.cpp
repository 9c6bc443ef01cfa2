#include "manager/encodedinivalues.h"

#include <QFile>

namespace {

// The first character an escape sequence at `pos` stands for (the settings store's INI escapes: \xhh..
// hexadecimal, \ooo octal, or the character itself), and where the text goes on.
int unescapedAt(const QByteArray& text, int pos, int& next) {
    if (pos >= text.size()) return -1;
    if (text[pos] != '\\' || pos + 1 >= text.size()) {
        next = pos + 1;
        return uchar(text[pos]);
    }
    const char c = text[pos + 1];
    int value = 0;
    int i = pos + 2;
    if (c == 'x' || c == 'X') {
        for (; i < text.size() && isxdigit(uchar(text[i])) && value <= 0xFFFF; ++i)
            value = value * 16 + QByteArray(1, text[i]).toInt(nullptr, 16);
        next = i;
        return value;
    }
    if (c >= '0' && c <= '7') {
        value = c - '0';
        for (; i < text.size() && text[i] >= '0' && text[i] <= '7' && value <= 0xFFFF; ++i)
            value = value * 8 + (text[i] - '0');
        next = i;
        return value;
    }
    next = pos + 2;
    return uchar(c);
}

// True when an item starting at `pos` reads as '@' followed by anything but a second '@'.
bool itemIsEncoded(const QByteArray& value, int pos) {
    while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t' || value[pos] == '"')) ++pos;
    int next = pos;
    if (unescapedAt(value, pos, next) != '@') return false;
    int after = next;
    return unescapedAt(value, next, after) != '@';
}

}  // namespace

bool holdsEncodedIniValues(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = file.readAll();
    for (const QByteArray& line : text.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq < 0) continue;
        const QByteArray value = line.mid(eq + 1);
        if (itemIsEncoded(value, 0)) return true;
        // Each comma-separated item of a list is decoded on its own.
        for (int i = 0; i < value.size(); ++i) {
            if (value[i] == '\\') {
                ++i;
                continue;
            }
            if (value[i] == ',' && itemIsEncoded(value, i + 1)) return true;
        }
    }
    return false;
}

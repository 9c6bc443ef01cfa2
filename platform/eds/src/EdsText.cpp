#include "EdsText.h"

#include <string_view>

#include "EdsWarnings.h"

namespace tk_eds {
namespace {

std::string_view trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Keeps a line short and printable for a log message.
std::string excerpt(std::string_view line) {
    std::string out;
    for (char c : line.substr(0, 60)) out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    if (line.size() > 60) out += "...";
    return out;
}

// Where a comment after a value starts: a ';' at the start of the value or after a blank. A ';' inside a
// word ("a;b") is kept as part of the value.
size_t commentStart(std::string_view value) {
    for (size_t i = 0; i < value.size(); ++i)
        if (value[i] == ';' && (i == 0 || value[i - 1] == ' ' || value[i - 1] == '\t')) return i;
    return std::string_view::npos;
}

}  // namespace

const EdsKeyValue* EdsSection::find(const std::string& key) const {
    auto it = keys.find(key);
    return it == keys.end() ? nullptr : &it->second;
}

std::string upperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool EdsText::read(const char* data, size_t size, std::string& error, EdsWarnings& warnings) {
    m_sections.clear();
    m_byName.clear();
    std::string_view text(data, size);
    if (text.size() >= 2 &&
        ((static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE) ||
         (static_cast<unsigned char>(text[0]) == 0xFE && static_cast<unsigned char>(text[1]) == 0xFF))) {
        error = "the text is UTF-16; only ASCII or UTF-8 EDS files can be read";
        return false;
    }
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (text.find('\0') != std::string_view::npos) {
        error = "the text holds a zero byte at offset " + std::to_string(text.find('\0')) +
                "; it is not an EDS file";
        return false;
    }

    EdsSection* current = nullptr;
    uint32_t lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        // A line ends at LF, CR or CRLF.
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end;
        if (pos < text.size() && text[pos] == '\r') {
            ++pos;
            if (pos < text.size() && text[pos] == '\n') ++pos;
        } else if (pos < text.size() && text[pos] == '\n') {
            ++pos;
        }
        ++lineNo;

        std::string_view line = trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            if (close == std::string_view::npos) {
                error = "line " + std::to_string(lineNo) + ": section header without ']': " + excerpt(line);
                return false;
            }
            std::string_view rest = trim(line.substr(close + 1));
            if (!rest.empty() && rest[0] != ';' && rest[0] != '#')
                warnings.log(3, __FILE__, __LINE__, [&](std::ostream& os) {
                    os << "line " << lineNo << ": text after the section header ignored: " << excerpt(rest);
                });
            std::string name(trim(line.substr(1, close - 1)));
            if (name.empty()) {
                error = "line " + std::to_string(lineNo) + ": empty section name";
                return false;
            }
            std::string key = upperAscii(name);
            auto found = m_byName.find(key);
            if (found != m_byName.end()) {
                warnings.log(3, __FILE__, __LINE__, [&](std::ostream& os) {
                    os << "line " << lineNo << ": section [" << name
                       << "] appears again; its keys are merged";
                });
                current = &m_sections[found->second];
            } else {
                m_byName.emplace(key, m_sections.size());
                m_sections.push_back(EdsSection{name, lineNo, {}});
                current = &m_sections.back();
            }
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            warnings.log(3, __FILE__, __LINE__, [&](std::ostream& os) {
                os << "line " << lineNo << ": stray line skipped: " << excerpt(line);
            });
            continue;
        }
        std::string_view key = trim(line.substr(0, eq));
        if (key.empty() || current == nullptr) {
            warnings.log(3, __FILE__, __LINE__, [&](std::ostream& os) {
                os << "line " << lineNo
                   << (key.empty() ? ": line without a key skipped: " : ": key outside any section skipped: ")
                   << excerpt(line);
            });
            continue;
        }
        std::string_view value = trim(line.substr(eq + 1));
        size_t comment = commentStart(value);
        if (comment != std::string_view::npos) {
            warnings.log(3, __FILE__, __LINE__, [&](std::ostream& os) {
                os << "line " << lineNo << ": comment after the value of " << key
                   << " stripped: " << excerpt(value.substr(comment));
            });
            value = trim(value.substr(0, comment));
        }
        EdsKeyValue& slot = current->keys[lowerAscii(key)];
        if (slot.line != 0)
            warnings.log(3, __FILE__, __LINE__, [&](std::ostream& os) {
                os << "line " << lineNo << ": key " << key << " repeated in [" << current->name << "] (line "
                   << slot.line << "); the later value is used";
            });
        slot = EdsKeyValue{std::string(key), std::string(value), lineNo};
    }
    return true;
}

}  // namespace tk_eds

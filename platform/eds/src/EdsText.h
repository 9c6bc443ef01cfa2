#pragma once
// Splits EDS text into its sections and key=value lines (the INI layer of the format).

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tk_eds {

class EdsWarnings;

struct EdsKeyValue {
    std::string key;    // as written, trimmed
    std::string value;  // trimmed
    uint32_t line = 0;  // 1-based line of the text
};

struct EdsSection {
    std::string name;  // as written, trimmed
    uint32_t line = 0;
    std::map<std::string, EdsKeyValue> keys;  // key in lower case

    // Value of `key` (lower case), or nullptr.
    const EdsKeyValue* find(const std::string& key) const;
};

class EdsText {
public:
    // Reads `size` bytes. Returns false with `error` set when the text cannot be read as EDS text at all.
    // Lines it can skip (stray text, keys before the first section, empty keys) are warnings given to
    // `warnings`.
    // A comment after a value (a ';' at its start or after a blank) is stripped with a warning; a key
    // repeated in a section keeps its later value, with a warning.
    bool read(const char* data, size_t size, std::string& error, EdsWarnings& warnings);

    // Sections in text order; a section that appears twice is merged into its first appearance (later
    // keys win).
    const std::vector<EdsSection>& sections() const { return m_sections; }

private:
    std::vector<EdsSection> m_sections;
    std::map<std::string, size_t> m_byName;  // upper-case name -> position in m_sections
};

// Upper-cases ASCII letters.
std::string upperAscii(std::string text);

}  // namespace tk_eds

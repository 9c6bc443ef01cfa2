/*
 * Serves the C entry points from a ResourceTable. A name is found by a linear search for an exact
 * match, then copied with its capacity checked, or only measured. Each failure of load() writes a
 * log record at level 4, while size() logs only null arguments. A caller's name is escaped before
 * it goes into a log line.
 */
#include "ResourceTable.h"

#include <cstring>
#include <string>

#include "resources/resources.h"
#include "tk_log/LOG_Helper.h"

namespace tk_resources {
namespace {

// A caller's name made safe to print: printable ASCII kept, the rest escaped, long names cut.
std::string printable(const char* name) {
    std::string out;
    size_t n = 0;
    for (const char* p = name; *p != '\0'; ++p, ++n) {
        // Cut after 120 input bytes, e.g. a 200-byte name logs its first 120 then "...".
        if (n == 120) {
            out += "...";
            break;
        }
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

}  // namespace

const ResourceEntry* ResourceTable::find(std::string_view name) const {
    for (size_t i = 0; i < m_count; ++i)
        if (name == m_entries[i].name) return &m_entries[i];
    return nullptr;
}

int ResourceTable::load(const char* name, char* buffer, int32_t* length) const {
    if (name == nullptr || buffer == nullptr || length == nullptr) {
        LOG_Helper("resources", 4, __FILE__, __LINE__).getSS() << "resources_loadResource: null argument";
        return RESOURCES_ERR_ARGUMENT;
    }
    const ResourceEntry* entry = find(name);
    if (entry == nullptr) {
        LOG_Helper("resources", 4, __FILE__, __LINE__).getSS()
            << "resources_loadResource: no resource named \"" << printable(name) << "\"";
        return RESOURCES_ERR_NOT_FOUND;
    }
    // A negative *length means RESOURCES_DEFAULT_CAPACITY; e.g. -1 with a 120000-byte resource
    // gives TOO_SMALL with *length set to 120000.
    const int64_t capacity = *length < 0 ? RESOURCES_DEFAULT_CAPACITY : *length;
    // Sizes above INT32_MAX are refused even when the capacity is large, since *length cannot hold
    // them.
    if (entry->size > static_cast<uint64_t>(capacity) || entry->size > static_cast<uint64_t>(INT32_MAX)) {
        LOG_Helper("resources", 4, __FILE__, __LINE__).getSS()
            << "resources_loadResource: \"" << entry->name << "\" needs " << entry->size
            << " bytes, the buffer holds " << capacity;
        // For such a size *length is left unchanged.
        if (entry->size <= static_cast<uint64_t>(INT32_MAX)) *length = static_cast<int32_t>(entry->size);
        return RESOURCES_ERR_TOO_SMALL;
    }
    // Skipped for an empty resource, which returns OK with *length 0.
    if (entry->size > 0) std::memcpy(buffer, entry->data, entry->size);
    *length = static_cast<int32_t>(entry->size);
    return RESOURCES_OK;
}

int ResourceTable::size(const char* name, int32_t* size) const {
    if (name == nullptr || size == nullptr) {
        LOG_Helper("resources", 4, __FILE__, __LINE__).getSS() << "resources_resourceSize: null argument";
        return RESOURCES_ERR_ARGUMENT;
    }
    const ResourceEntry* entry = find(name);
    if (entry == nullptr) return RESOURCES_ERR_NOT_FOUND;
    // A size that int32_t cannot hold gives TOO_SMALL and leaves *size unchanged.
    if (entry->size > static_cast<uint64_t>(INT32_MAX)) return RESOURCES_ERR_TOO_SMALL;
    *size = static_cast<int32_t>(entry->size);
    return RESOURCES_OK;
}

}  // namespace tk_resources

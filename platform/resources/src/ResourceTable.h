#pragma once
// A fixed table of named byte blocks and the capacity-checked copy out of it.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tk_resources {

struct ResourceEntry {
    const char* name;
    const unsigned char* data;
    size_t size;
};

class ResourceTable {
public:
    // `entries` must outlive the table (the built-in table is static).
    ResourceTable(const ResourceEntry* entries, size_t count) : m_entries(entries), m_count(count) {}

    // The entry named exactly `name`, or nullptr.
    const ResourceEntry* find(std::string_view name) const;

    // resources_loadResource on this table (see resources.h for the meaning of `length`).
    int load(const char* name, char* buffer, int32_t* length) const;

    // resources_resourceSize on this table.
    int size(const char* name, int32_t* size) const;

private:
    const ResourceEntry* m_entries;
    size_t m_count;
};

// The table compiled into the library (generated at build time).
const ResourceTable& builtInResources();

}  // namespace tk_resources

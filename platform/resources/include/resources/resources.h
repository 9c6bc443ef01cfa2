#pragma once
// tk_resources: hands out the files compiled into the library (the products' EDS files).
//
// Usage:
//     static char buffer[100000];
//     int32_t length = -1;                    // or the buffer's capacity
//     if (resources_loadResource("tk_vz.eds", buffer, &length) == RESOURCES_OK) { ... length bytes ... }
//
// A name is only ever looked up in the library's table of resources (exact, case-sensitive match); it is
// never used as a path, so "../x" or "/etc/passwd" are just names that are not in the table.
// Every failure writes a log record with the tag "resources" at level 4 (error).
// The table is fixed when the library is built; every call may be made from any thread.

#include <stdint.h>

#if defined(_WIN32)
#define TK_RESOURCES_API __declspec(dllexport)
#else
#define TK_RESOURCES_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum ResourcesResult {
    RESOURCES_OK = 0,
    RESOURCES_ERR_ARGUMENT = 1,   // null name, buffer or length
    RESOURCES_ERR_NOT_FOUND = 2,  // no resource of that name in the table
    RESOURCES_ERR_TOO_SMALL = 3   // the buffer cannot hold the resource; *length tells the size needed
};

// Capacity assumed when the caller passes a negative *length: the dictionary loader's fixed buffer.
#define RESOURCES_DEFAULT_CAPACITY 100000

// Copies the resource `name` into `buffer`.
// *length on entry: the buffer's capacity in bytes, or a negative value for RESOURCES_DEFAULT_CAPACITY.
// *length on return: the bytes copied (RESOURCES_OK), the bytes the resource needs
// (RESOURCES_ERR_TOO_SMALL; nothing is copied), or unchanged (other errors).
// No terminating zero is added; at most the capacity is written.
TK_RESOURCES_API int resources_loadResource(const char* name, char* buffer, int32_t* length);

// Size in bytes of the resource `name` (RESOURCES_ERR_NOT_FOUND when there is none; nothing logged then).
TK_RESOURCES_API int resources_resourceSize(const char* name, int32_t* size);

#ifdef __cplusplus
}  // extern "C"
#endif

#pragma once
// Loading a shared library by hand, on Linux and on Windows, for the unload test.
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>

#include <fstream>
#endif

namespace dynamic_library {

#if defined(_WIN32)
using Handle = HMODULE;

inline Handle open(const char* path) {
    return ::LoadLibraryA(path);
}
inline void* symbol(Handle lib, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(lib, name));
}
inline bool close(Handle lib) {
    return ::FreeLibrary(lib) != 0;
}
inline bool isLoaded(const char* path) {
    HMODULE lib = nullptr;
    return ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path, &lib) && lib;
}
inline std::string lastError() {
    return "system error " + std::to_string(::GetLastError());
}
// The multimedia timer service's thread belongs to the system and outlives the library: not counted.
inline int threadCount() {
    return -1;
}
#else
using Handle = void*;

inline Handle open(const char* path) {
    return ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
inline void* symbol(Handle lib, const char* name) {
    return ::dlsym(lib, name);
}
inline bool close(Handle lib) {
    return ::dlclose(lib) == 0;
}
inline bool isLoaded(const char* path) {
    return ::dlopen(path, RTLD_NOW | RTLD_NOLOAD) != nullptr;
}
inline std::string lastError() {
    const char* e = ::dlerror();
    return e ? e : "";
}
inline int threadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}
#endif

}  // namespace dynamic_library

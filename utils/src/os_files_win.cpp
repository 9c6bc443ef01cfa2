#include <windows.h>

#include "os_files.h"

namespace os_files {

const char* pathSeparators() {
    return "/\\";
}

std::string executablePath() {
    // The classic 260-character buffer first; a longer path is asked for again with room for it, since
    // the call cuts the name short (and says so only through the length it returns) when it does not fit.
    std::string buf(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameA(nullptr, &buf[0], static_cast<DWORD>(buf.size()));
        if (n == 0) return std::string();
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        if (buf.size() >= 32768) return std::string();  // the longest path Windows knows
        buf.resize(buf.size() * 2);
    }
}

bool isDirectory(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int createDirectory(const std::string& path) {
    if (::CreateDirectoryA(path.c_str(), nullptr)) return 0;
    const DWORD error = ::GetLastError();
    return error == ERROR_ALREADY_EXISTS ? 0 : static_cast<int>(error);
}

bool listNonDirectories(const std::string& dir, std::vector<std::string>& names, int& error) {
    WIN32_FIND_DATAA entry;
    const HANDLE search = ::FindFirstFileA((dir + "/*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(::GetLastError());
        return false;
    }
    do {
        const char* name = entry.cFileName;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        names.emplace_back(name);
    } while (::FindNextFileA(search, &entry));
    ::FindClose(search);
    return true;
}

}  // namespace os_files

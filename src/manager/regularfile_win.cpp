#include <windows.h>

#include <string>

#include "manager/regularfile.h"

namespace {

std::wstring widePath(const std::string& path) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, path.data(), int(path.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, path.data(), int(path.size()), &wide[0], n);
    return wide;
}

RegularFile::Open failure(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? RegularFile::Open::Missing
                                                                          : RegularFile::Open::Failed;
}

HANDLE toHandle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

}  // namespace

RegularFile::~RegularFile() {
    close();
}

RegularFile::Open RegularFile::open(const std::string& path) {
    close();
    const std::wstring name = widePath(path);
    if (name.empty()) return Open::Missing;
    // What the name stands for, before anything is opened: a directory, or a device name ("COM1", "NUL",
    // "\\.\pipe\...") that has no file attributes of a file on a disk.
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Open::Missing;
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return Open::NotRegular;
    }
    const HANDLE file =
        ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failure(::GetLastError());
    // The opened file again: only a file on a disk is read.
    LARGE_INTEGER size;
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        return Open::NotRegular;
    }
    if (!::GetFileSizeEx(file, &size)) {
        ::CloseHandle(file);
        return Open::Failed;
    }
    m_handle = reinterpret_cast<std::intptr_t>(file);
    m_size = int64_t(size.QuadPart);
    return Open::Opened;
}

int64_t RegularFile::read(char* buffer, int64_t max) {
    if (m_handle == kNone) return -1;
    const DWORD want = max > 0x40000000 ? DWORD(0x40000000) : DWORD(max);
    DWORD got = 0;
    if (!::ReadFile(toHandle(m_handle), buffer, want, &got, nullptr)) return -1;
    return int64_t(got);
}

void RegularFile::close() {
    if (m_handle == kNone) return;
    ::CloseHandle(toHandle(m_handle));
    m_handle = kNone;
    m_size = 0;
}

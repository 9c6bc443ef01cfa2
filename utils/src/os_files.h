#pragma once
// The operating-system side of the path and listing helpers. One implementation per system
// (os_files_linux.cpp here); the algorithms built on top live in utils_win.cpp.

#include <string>
#include <vector>

namespace os_files {

// Characters that separate path components in a program path.
const char* pathSeparators();

// Full path of the running program, '/' separated; empty when the system cannot tell it.
std::string executablePath();

// True when `path` names an existing directory (links followed).
bool isDirectory(const std::string& path);

// Creates one directory. 0 on success or when something of that name already exists; otherwise the
// system error number.
int createDirectory(const std::string& path);

// Names of the entries of `dir` that are not directories, without "." and "..", in the order the system
// reports them. False with the system error number in `error` when the directory cannot be opened.
bool listNonDirectories(const std::string& dir, std::vector<std::string>& names, int& error);

}  // namespace os_files

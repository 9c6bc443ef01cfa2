#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "os_files.h"

namespace os_files {

const char* pathSeparators() {
    return "/";
}

std::string executablePath() {
    // readlink does not say whether it cut the link short: grow the buffer until the text fits.
    std::string buf(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", &buf[0], buf.size());
        if (n < 0) return std::string();
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        if (buf.size() >= (1u << 20)) return std::string();  // no real path is this long
        buf.resize(buf.size() * 2);
    }
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int createDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return 0;
    return errno;
}

bool listNonDirectories(const std::string& dir, std::vector<std::string>& names, int& error) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        error = errno;
        return false;
    }
    const int fd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        bool directory = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            // The file system did not say, or it is a link: ask for what it names.
            struct stat st;
            directory = ::fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (!directory) names.emplace_back(name);
    }
    ::closedir(d);
    return true;
}

}  // namespace os_files

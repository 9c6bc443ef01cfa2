#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "manager/regularfile.h"

namespace {

RegularFile::Open failure(int error) {
    return error == ENOENT || error == ENOTDIR ? RegularFile::Open::Missing : RegularFile::Open::Failed;
}

}  // namespace

RegularFile::~RegularFile() {
    close();
}

RegularFile::Open RegularFile::open(const std::string& path) {
    close();
    // What the name stands for, before anything is opened: opening a device may already act on it.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return failure(errno);
    if (!S_ISREG(st.st_mode)) return Open::NotRegular;
    // The name may have been replaced since: without O_NONBLOCK, opening a FIFO waits for a writer.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return failure(errno);
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return known ? Open::NotRegular : Open::Failed;
    }
    m_handle = fd;
    m_size = int64_t(st.st_size);
    return Open::Opened;
}

int64_t RegularFile::read(char* buffer, int64_t max) {
    if (m_handle == kNone) return -1;
    ssize_t n;
    do {
        n = ::read(int(m_handle), buffer, size_t(max));
    } while (n < 0 && errno == EINTR);
    return int64_t(n);
}

void RegularFile::close() {
    if (m_handle == kNone) return;
    ::close(int(m_handle));
    m_handle = kNone;
    m_size = 0;
}

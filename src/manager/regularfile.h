#pragma once
// The operating-system part of reading a list file: a name is opened only when it stands for a regular
// file, so that a FIFO, a device or a directory chosen by name is neither waited on nor read without
// end, and is not even opened when the name shows what it is beforehand. Qt-free, one body per system:
// regularfile_linux.cpp and regularfile_win.cpp.

#include <cstdint>
#include <string>

class RegularFile {
public:
    enum class Open {
        Opened,      // a regular file, open for reading
        Missing,     // no such file
        NotRegular,  // a directory, FIFO, device, socket or the like
        Failed,      // the file is there but cannot be opened (rights, system error)
    };

    RegularFile() = default;
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Opens `path` (UTF-8) for reading. A link is followed: the file it leads to is judged. The name is
    // looked at before it is opened, and the opened file again, since the name may stand for something
    // else by then; opening never waits for a writer.
    Open open(const std::string& path);
    // The size the opened file had when it was opened (a file may grow or shrink while it is read).
    int64_t size() const { return m_size; }
    // Reads up to `max` bytes into `buffer`: the count read, 0 at the end of the file, -1 on an error.
    int64_t read(char* buffer, int64_t max);
    void close();

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t m_handle = kNone;
    int64_t m_size = 0;
};

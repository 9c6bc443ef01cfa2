// COM ports through overlapped I/O, so the reader can wait for data and for interrupt() at once.
#include <windows.h>

#include "SerialPort.h"

namespace veltrona {

struct SerialPort::Handles {
    HANDLE port = INVALID_HANDLE_VALUE;
    HANDLE stop = nullptr;       // manual-reset event set by interrupt()
    HANDLE readDone = nullptr;   // completion of the pending read
    HANDLE writeDone = nullptr;  // completion of the pending write
};

namespace {

std::string systemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD n = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n && text ? std::string(text, n) : std::string();
    if (text) ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return "system error " + std::to_string(code) + (message.empty() ? "" : " (" + message + ")");
}

// An unplugged USB adapter answers with one of these.
bool isGone(DWORD code) {
    return code == ERROR_DEVICE_NOT_CONNECTED || code == ERROR_BAD_COMMAND || code == ERROR_ACCESS_DENIED ||
           code == ERROR_OPERATION_ABORTED || code == ERROR_GEN_FAILURE || code == ERROR_FILE_NOT_FOUND;
}

void closeHandle(HANDLE& h) {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    h = nullptr;
}

}  // namespace

SerialPort::SerialPort() : m_handles(std::make_unique<Handles>()) {}

SerialPort::~SerialPort() {
    close();
}

bool SerialPort::open(const std::string& name, std::string& error) {
    close();
    // "COM10" and above are reachable only through the device namespace; lower numbers work there too.
    const std::string path = name.rfind("\\\\", 0) == 0 ? name : "\\\\.\\" + name;
    Handles h;
    h.port = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h.port == INVALID_HANDLE_VALUE) {
        error = "cannot open serial port '" + name + "': " + systemMessage(::GetLastError());
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS timeouts{};
    // A read returns at once with what has arrived; waiting for data is WaitCommEvent's job.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    bool ok = ::GetCommState(h.port, &dcb) != 0;
    if (ok) {
        dcb.BaudRate = CBR_115200;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        ok = ::SetCommState(h.port, &dcb) && ::SetCommTimeouts(h.port, &timeouts) &&
             ::SetCommMask(h.port, EV_RXCHAR);
    }
    if (!ok) {
        error = "'" + name + "' is not a serial port: " + systemMessage(::GetLastError());
        closeHandle(h.port);
        return false;
    }
    ::PurgeComm(h.port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    h.stop = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    h.readDone = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    h.writeDone = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!h.stop || !h.readDone || !h.writeDone) {
        error = "CreateEvent: " + systemMessage(::GetLastError());
        closeHandle(h.port);
        closeHandle(h.stop);
        closeHandle(h.readDone);
        closeHandle(h.writeDone);
        return false;
    }
    *m_handles = h;
    return true;
}

void SerialPort::close() {
    closeHandle(m_handles->port);
    closeHandle(m_handles->stop);
    closeHandle(m_handles->readDone);
    closeHandle(m_handles->writeDone);
    m_handles->port = INVALID_HANDLE_VALUE;
}

bool SerialPort::isOpen() const {
    return m_handles->port != INVALID_HANDLE_VALUE && m_handles->port != nullptr;
}

SerialPort::Io SerialPort::write(const char* data, std::size_t size, int timeoutMs, std::string& error) {
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs);
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED ov{};
        ov.hEvent = m_handles->writeDone;
        ::ResetEvent(ov.hEvent);
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(size - done > 65536 ? 65536 : size - done);
        if (!::WriteFile(m_handles->port, data + done, chunk, &n, &ov)) {
            const DWORD code = ::GetLastError();
            if (code != ERROR_IO_PENDING) {
                error = systemMessage(code);
                return isGone(code) ? Io::Gone : Io::Failed;
            }
            const ULONGLONG now = ::GetTickCount64();
            const DWORD wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
            if (::WaitForSingleObject(ov.hEvent, wait) != WAIT_OBJECT_0) {
                ::CancelIo(m_handles->port);
                ::GetOverlappedResult(m_handles->port, &ov, &n, TRUE);
                return Io::TimedOut;
            }
            if (!::GetOverlappedResult(m_handles->port, &ov, &n, FALSE)) {
                const DWORD failed = ::GetLastError();
                error = systemMessage(failed);
                return isGone(failed) ? Io::Gone : Io::Failed;
            }
        }
        done += n;
        if (n == 0 && ::GetTickCount64() >= deadline) return Io::TimedOut;
    }
    return Io::Ok;
}

long SerialPort::read(char* buffer, std::size_t size, Io& why, std::string& error) {
    const DWORD want = static_cast<DWORD>(size > 65536 ? 65536 : size);
    for (;;) {
        if (::WaitForSingleObject(m_handles->stop, 0) == WAIT_OBJECT_0) {
            ::ResetEvent(m_handles->stop);
            return 0;
        }
        // What has arrived already (the read returns at once).
        OVERLAPPED ov{};
        ov.hEvent = m_handles->readDone;
        ::ResetEvent(ov.hEvent);
        DWORD n = 0;
        if (!::ReadFile(m_handles->port, buffer, want, &n, &ov)) {
            const DWORD code = ::GetLastError();
            if (code != ERROR_IO_PENDING || !::GetOverlappedResult(m_handles->port, &ov, &n, TRUE)) {
                const DWORD failed = code == ERROR_IO_PENDING ? ::GetLastError() : code;
                error = systemMessage(failed);
                why = isGone(failed) ? Io::Gone : Io::Failed;
                return -1;
            }
        }
        if (n > 0) return static_cast<long>(n);
        // Nothing yet: wait for a byte or interrupt(). A byte that came between the read and the start of
        // the wait raises no event, so the wait is bounded and the read tried again.
        DWORD mask = 0;
        ::ResetEvent(ov.hEvent);
        if (!::WaitCommEvent(m_handles->port, &mask, &ov)) {
            const DWORD code = ::GetLastError();
            if (code != ERROR_IO_PENDING) {
                error = systemMessage(code);
                why = isGone(code) ? Io::Gone : Io::Failed;
                return -1;
            }
            const HANDLE waits[2] = {ov.hEvent, m_handles->stop};
            if (::WaitForMultipleObjects(2, waits, FALSE, 50) != WAIT_OBJECT_0) ::CancelIo(m_handles->port);
            DWORD ignored = 0;
            ::GetOverlappedResult(m_handles->port, &ov, &ignored, TRUE);
        }
    }
}

void SerialPort::interrupt() {
    if (m_handles->stop) ::SetEvent(m_handles->stop);
}

}  // namespace veltrona

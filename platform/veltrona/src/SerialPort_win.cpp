// COM ports through overlapped I/O, so the reader can wait for data and for interrupt() at once.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "SerialPort.h"

namespace veltrona {

// One overlapped operation with the memory the system writes into while it is pending. Each lives in
// the port's Ops block on the heap, never on a caller's stack, and an operation is left pending rather
// than waited for without a bound: under wine a read with "return at once" time-outs stays pending until
// a byte arrives, and a reader that waited for it hung the close of a quiet line.
struct PendingIo {
    OVERLAPPED ov{};
    DWORD result = 0;  // bytes moved, or the event mask of a WaitCommEvent
    bool pending = false;
};

struct Ops {
    PendingIo read;
    PendingIo wait;
    PendingIo write;
    char readBuffer[4096];
    char writeBuffer[4096];
    bool anyPending() const { return read.pending || wait.pending || write.pending; }
};

struct SerialPort::Handles {
    HANDLE port = INVALID_HANDLE_VALUE;
    HANDLE stop = nullptr;  // manual-reset event set by interrupt()
    Ops* ops = nullptr;     // owned; given up (left to the system) only if an operation never ends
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

// Takes the result of an operation whose event is set. False with `code` when it failed.
bool finish(HANDLE port, PendingIo& io, DWORD& code) {
    io.pending = false;
    if (::GetOverlappedResult(port, &io.ov, &io.result, FALSE)) return true;
    code = ::GetLastError();
    return false;
}

// Waits at most `ms` for a pending operation to end; true when it has.
bool settle(HANDLE port, PendingIo& io, DWORD ms) {
    if (!io.pending) return true;
    if (::WaitForSingleObject(io.ov.hEvent, ms) != WAIT_OBJECT_0) return false;
    DWORD ignored = 0;
    finish(port, io, ignored);
    return true;
}

void closeEvents(Ops& ops) {
    closeHandle(ops.read.ov.hEvent);
    closeHandle(ops.wait.ov.hEvent);
    closeHandle(ops.write.ov.hEvent);
}

}  // namespace

SerialPort::HandlesPtr SerialPort::makeHandles() {
    return HandlesPtr(new Handles, [](Handles* h) { delete h; });
}

bool SerialPort::openLine(const std::string& name, std::string& error) {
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
    auto ops = std::make_unique<Ops>();
    for (PendingIo* io : {&ops->read, &ops->wait, &ops->write})
        io->ov.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!h.stop || !ops->read.ov.hEvent || !ops->wait.ov.hEvent || !ops->write.ov.hEvent) {
        error = "CreateEvent: " + systemMessage(::GetLastError());
        closeHandle(h.port);
        closeHandle(h.stop);
        closeEvents(*ops);
        return false;
    }
    h.ops = ops.release();
    *m_handles = h;
    return true;
}

void SerialPort::close() {
    Ops* ops = m_handles->ops;
    m_handles->ops = nullptr;
    if (ops && ops->anyPending()) {
        // A new event mask ends a pending WaitCommEvent (Windows and wine alike), CancelIo the rest.
        ::SetCommMask(m_handles->port, 0);
        ::CancelIo(m_handles->port);
        for (PendingIo* io : {&ops->read, &ops->wait, &ops->write}) settle(m_handles->port, *io, 500);
    }
    closeHandle(m_handles->port);  // ends whatever is still pending
    if (ops && ops->anyPending())
        for (PendingIo* io : {&ops->read, &ops->wait, &ops->write}) settle(INVALID_HANDLE_VALUE, *io, 500);
    if (ops && !ops->anyPending()) {
        closeEvents(*ops);
        delete ops;
    }
    // else: the system still holds an operation; its block is left to it rather than freed under it.
    closeHandle(m_handles->stop);
    m_handles->port = INVALID_HANDLE_VALUE;
}

bool SerialPort::isOpen() const {
    return m_handles->port != INVALID_HANDLE_VALUE && m_handles->port != nullptr;
}

SerialPort::Io SerialPort::write(const char* data, std::size_t size, int timeoutMs, std::string& error) {
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs);
    PendingIo& io = m_handles->ops->write;
    auto remaining = [&]() -> DWORD {
        const ULONGLONG now = ::GetTickCount64();
        return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    };
    // A write that timed out earlier may still be on its way; the line takes nothing new before it ends.
    if (io.pending && !settle(m_handles->port, io, remaining())) {
        error = "the line has not taken the previous bytes yet";
        return Io::TimedOut;
    }
    std::size_t done = 0;
    while (done < size) {
        const DWORD chunk = static_cast<DWORD>(std::min(size - done, sizeof m_handles->ops->writeBuffer));
        std::memcpy(m_handles->ops->writeBuffer, data + done, chunk);
        ::ResetEvent(io.ov.hEvent);
        io.result = 0;
        if (!::WriteFile(m_handles->port, m_handles->ops->writeBuffer, chunk, &io.result, &io.ov)) {
            DWORD code = ::GetLastError();
            if (code != ERROR_IO_PENDING) {
                error = systemMessage(code);
                return isGone(code) ? Io::Gone : Io::Failed;
            }
            io.pending = true;
            if (::WaitForSingleObject(io.ov.hEvent, remaining()) != WAIT_OBJECT_0) {
                ::CancelIo(m_handles->port);
                settle(m_handles->port, io, 100);  // if it does not end now, the next write waits for it
                return Io::TimedOut;
            }
            if (!finish(m_handles->port, io, code)) {
                error = systemMessage(code);
                return isGone(code) ? Io::Gone : Io::Failed;
            }
        }
        done += io.result;
        if (io.result == 0 && remaining() == 0) return Io::TimedOut;
    }
    return Io::Ok;
}

long SerialPort::read(char* buffer, std::size_t size, Io& why, std::string& error) {
    Ops& ops = *m_handles->ops;
    const HANDLE port = m_handles->port;
    auto failed = [&](DWORD code) {
        error = systemMessage(code);
        why = isGone(code) ? Io::Gone : Io::Failed;
        return -1L;
    };
    for (;;) {
        if (::WaitForSingleObject(m_handles->stop, 0) == WAIT_OBJECT_0) {
            ::ResetEvent(m_handles->stop);
            return 0;
        }
        // What has arrived already: with these time-outs the read returns at once, but should it not,
        // it stays pending and is picked up below.
        if (!ops.read.pending) {
            ::ResetEvent(ops.read.ov.hEvent);
            ops.read.result = 0;
            const DWORD want = static_cast<DWORD>(std::min(size, sizeof ops.readBuffer));
            if (!::ReadFile(port, ops.readBuffer, want, &ops.read.result, &ops.read.ov)) {
                const DWORD code = ::GetLastError();
                if (code != ERROR_IO_PENDING) return failed(code);
                ops.read.pending = true;
            }
        }
        if (ops.read.pending) {
            const HANDLE waits[2] = {ops.read.ov.hEvent, m_handles->stop};
            if (::WaitForMultipleObjects(2, waits, FALSE, 50) != WAIT_OBJECT_0) continue;
            DWORD code = 0;
            if (!finish(port, ops.read, code)) return failed(code);
        }
        if (ops.read.result > 0) {
            std::memcpy(buffer, ops.readBuffer, ops.read.result);
            return static_cast<long>(ops.read.result);
        }
        // Nothing yet: wait for a byte or interrupt(). A byte that came between the read and the start of
        // the wait raises no event, so the wait is bounded and the read tried again; the wait itself
        // stays pending for the next round.
        if (!ops.wait.pending) {
            ::ResetEvent(ops.wait.ov.hEvent);
            if (::WaitCommEvent(port, &ops.wait.result, &ops.wait.ov)) continue;  // an event already
            const DWORD code = ::GetLastError();
            if (code != ERROR_IO_PENDING) return failed(code);
            ops.wait.pending = true;
        }
        const HANDLE waits[2] = {ops.wait.ov.hEvent, m_handles->stop};
        if (::WaitForMultipleObjects(2, waits, FALSE, 50) == WAIT_OBJECT_0) {
            DWORD ignored = 0;
            finish(port, ops.wait, ignored);  // a failed wait shows again in the next read
        }
    }
}

void SerialPort::interrupt() {
    if (m_handles->stop) ::SetEvent(m_handles->stop);
}

}  // namespace veltrona

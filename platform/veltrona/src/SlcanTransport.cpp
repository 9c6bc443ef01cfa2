#include "SlcanTransport.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "Log.h"
#include "veltrona/veltrona.h"

namespace veltrona {

using canbus::slcan::Event;

namespace {
// The longest wait for the answer to one command while opening.
constexpr uint32_t kAnswerWaitMs = 500;
}  // namespace

SlcanTransport::SlcanTransport(std::string tty) : m_tty(std::move(tty)) {}

SlcanTransport::~SlcanTransport() {
    close();
}

bool SlcanTransport::open(Receiver rx, uint32_t bitRateKbps, uint32_t timeoutMs, std::string& error) {
    const std::string rate = canbus::slcan::bitrateCommand(bitRateKbps);
    if (rate.empty()) {
        error = "bit rate " + std::to_string(bitRateKbps) + " kbit/s has no slcan code";
        return false;
    }
    if (!m_port.open(m_tty, error)) return false;
    m_rx = std::move(rx);
    m_failed = false;
    m_thread = std::thread([this] { run(); });

    // Handshake: clear any half line, close the channel, set the bit rate, open. Adapters answer within
    // milliseconds; some answer nothing at all (slcand does not wait for answers either), so each command
    // waits a short time and silence only goes to the log. A BEL to the bit rate or the open command, or a
    // tty that takes no data, fails the opening.
    const uint32_t wait = std::min<uint32_t>(timeoutMs == 0 ? 1000 : timeoutMs, kAnswerWaitMs);
    writeAll("\r\r\r", 200);
    {
        std::unique_lock<std::mutex> g(m_replyLock);
        m_collecting = true;
        m_replies.clear();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::lock_guard<std::mutex> g(m_replyLock);
        m_replies.clear();
        m_collecting = false;
    }
    std::string version;
    std::string unanswered;
    const std::string rateLine = rate.substr(0, rate.size() - 1);
    const struct {
        std::string line;
        const char* refused;  // the reason when the adapter answers BEL; null: BEL is fine
    } steps[] = {
        {"C", nullptr},  // BEL: the channel was closed already
        {"V", nullptr},  // the version is optional
        {rateLine, "refused bit rate"},
        {"O", "refused to open the channel"},
    };
    bool ok = true;
    for (const auto& step : steps) {
        if (step.line == "V" && !unanswered.empty()) continue;  // a silent adapter has no version to give
        const Reply reply = command(step.line, wait, step.line == "V" ? &version : nullptr);
        if (reply == Reply::Failed) {
            error = "cannot send '" + step.line + "' to the slcan adapter on '" + m_tty + "'";
            ok = false;
        } else if (reply == Reply::Bell && step.refused) {
            error = "the slcan adapter on '" + m_tty + "' " + step.refused;
            if (step.line == rateLine) error += " " + std::to_string(bitRateKbps) + " kbit/s";
            ok = false;
        } else if (reply == Reply::Silent) {
            unanswered += (unanswered.empty() ? "" : ", ") + step.line;
        }
        if (!ok) break;
    }
    if (!ok) {
        close();
        return false;
    }
    if (!unanswered.empty())
        VLOG(3) << describe() << ": the adapter did not answer " << unanswered << " within " << wait
                << " ms; going on (it may be one that never answers, or nothing is connected)";
    VLOG(2) << describe() << ": adapter " << (version.empty() ? "(no version)" : version) << " open at "
            << bitRateKbps << " kbit/s";
    return true;
}

void SlcanTransport::close() {
    if (m_thread.joinable()) {
        if (!m_failed) writeAll("C\r", 50);
        m_port.interrupt();  // the thread also ends on m_failed
        m_thread.join();
    }
    m_port.close();
}

bool SlcanTransport::writeAll(const std::string& bytes, int timeoutMs) {
    std::lock_guard<std::mutex> g(m_writeLock);
    std::string error;
    switch (m_port.write(bytes.data(), bytes.size(), timeoutMs, error)) {
        case SerialPort::Io::Ok:
            return true;
        case SerialPort::Io::TimedOut:
            VLOG(4) << describe() << ": write timed out (the adapter does not take data)";
            return false;
        case SerialPort::Io::Gone:
            VLOG(4) << describe() << ": the tty went away (" << error << ")";
            m_failed = true;
            return false;
        case SerialPort::Io::Failed:
            break;
    }
    VLOG(4) << describe() << ": write failed: " << error;
    return false;
}

SlcanTransport::Reply SlcanTransport::command(const std::string& line, uint32_t timeoutMs,
                                              std::string* text) {
    {
        std::lock_guard<std::mutex> g(m_replyLock);
        m_replies.clear();
        m_collecting = true;
    }
    Reply result = Reply::Failed;
    if (writeAll(line + "\r", static_cast<int>(timeoutMs))) {
        std::unique_lock<std::mutex> g(m_replyLock);
        m_replyCv.wait_for(g, std::chrono::milliseconds(timeoutMs),
                           [&] { return !m_replies.empty() || m_failed; });
        if (!m_replies.empty()) {
            const Event e = m_replies.front();
            result = e.kind == Event::Error ? Reply::Bell : Reply::Ok;
            if (text && e.kind == Event::Text) *text = e.text;
        } else if (!m_failed) {
            result = Reply::Silent;
        }
    }
    std::lock_guard<std::mutex> g(m_replyLock);
    m_collecting = false;
    m_replies.clear();
    return result;
}

void SlcanTransport::run() {
    canbus::slcan::Parser parser;
    std::vector<Event> events;
    char buf[512];
    uint64_t invalid = 0;
    for (;;) {
        SerialPort::Io why = SerialPort::Io::Ok;
        std::string error;
        const long n = m_port.read(buf, sizeof buf, why, error);
        if (n == 0) return;  // close()
        if (n < 0) {
            if (why == SerialPort::Io::Gone)
                VLOG(4) << describe() << ": the tty went away (" << error << ")";
            else
                VLOG(4) << describe() << ": read failed: " << error;
            m_failed = true;
            std::lock_guard<std::mutex> g(m_replyLock);
            m_replyCv.notify_all();
            return;
        }
        events.clear();
        parser.feed(buf, static_cast<size_t>(n), events);
        for (auto& e : events) {
            if (e.kind == Event::FrameLine) {
                m_rx(e.frame);
                continue;
            }
            if (e.kind == Event::Invalid) {
                if (invalid++ % 1000 == 0) VLOG(3) << describe() << ": unreadable line '" << e.text << "'";
                continue;
            }
            std::lock_guard<std::mutex> g(m_replyLock);
            if (m_collecting) {
                m_replies.push_back(e);
                m_replyCv.notify_all();
            } else if (e.kind == Event::Error) {
                VLOG(3) << describe() << ": the adapter reported an error (BEL)";
            }
        }
    }
}

int SlcanTransport::send(const canbus::Frame& frame) {
    if (!m_port.isOpen() || m_failed) {
        VLOG(4) << describe() << ": the adapter is not usable, frame " << canbus::toString(frame)
                << " not sent";
        return VELTRONA_ERR_BUS;
    }
    if (!writeAll(canbus::slcan::encode(frame), 200)) {
        VLOG(4) << describe() << ": frame " << canbus::toString(frame) << " not sent";
        return VELTRONA_ERR_BUS;
    }
    return VELTRONA_OK;
}

}  // namespace veltrona

// The slcan backend over a pseudo-terminal pair, with the simulated drives in a second process on the far
// end (the simulated drive's slcan tool, simdrive_slcan).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "ScriptedSdoServer.h"
#include "VeltronaTestSupport.h"
#include "canbus/Slcan.h"
#include "tk_log/LOG_Helper.h"

namespace {

// The peer process: started with its node ids ("2,5"), gone with the object (or with this process).
class Peer {
public:
    explicit Peer(std::string nodes) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(in[1]);
            ::close(out[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            std::string path = SIMDRIVE_SLCAN;
            char* argv[] = {&path[0], &nodes[0], nullptr};
            ::execv(path.c_str(), argv);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        // The first line is the tty name.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        char c;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            if (::read(out[0], &c, 1) != 1 || c == '\n') break;
            m_tty += c;
        }
        ::close(out[0]);
    }
    ~Peer() { stop(SIGTERM); }
    void stop(int sig) {
        if (m_pid <= 0) return;
        ::kill(m_pid, sig);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        ::close(m_stdin);
    }
    const std::string& tty() const { return m_tty; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    std::string m_tty;
};

class Slcan : public ::testing::Test {
protected:
    void TearDown() override { veltrona_freeDLL(0); }
};

TEST_F(Slcan, MasterTalksToDrivesInAnotherProcess) {
    Peer peer("2,5");
    ASSERT_FALSE(peer.tty().empty());
    ::setenv("VELTRONA_BUS", ("slcan:" + peer.tty()).c_str(), 1);
    ASSERT_EQ(veltrona_initDLL(11, 0, 1000, 0, 5000), VELTRONA_OK);

    vt::expectDrives2And5();
    uint32_t vendor = 0;
    EXPECT_EQ(veltrona_getVendorID(0, 5, &vendor, vt::kT), VELTRONA_OK);
    EXPECT_NE(vendor, 0u);
}

TEST_F(Slcan, VanishedTtyGivesErrorsNotHangs) {
    Peer peer("4");
    ASSERT_FALSE(peer.tty().empty());
    ::setenv("VELTRONA_BUS", ("slcan:" + peer.tty()).c_str(), 1);
    ASSERT_EQ(veltrona_initDLL(11, 0, 500, 0, 5000), VELTRONA_OK);
    uint32_t vendor = 0;
    ASSERT_EQ(veltrona_getVendorID(0, 4, &vendor, vt::kT), VELTRONA_OK);

    tk_log::Capture log;
    peer.stop(SIGKILL);
    vendor = 7;
    const auto t0 = std::chrono::steady_clock::now();
    int rc = VELTRONA_OK;
    EXPECT_TRUE(vt::waitFor([&] {
        rc = veltrona_getVendorID(0, 4, &vendor, 50);
        return rc == VELTRONA_ERR_BUS;
    }));
    EXPECT_EQ(vendor, 7u);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // The receive thread notices the lost tty on its own; a failing send may report it first.
    EXPECT_TRUE(vt::waitFor([&] { return log.contains("veltrona", 4, "went away"); }));
    EXPECT_EQ(veltrona_writeCanData(0, 0x80, nullptr, 0), VELTRONA_ERR_BUS);
    EXPECT_EQ(veltrona_freeDLL(0), VELTRONA_OK);
}

// The adapter end of a pseudo-terminal, played by the test: answers each command line by its first letter
// (no entry: no answer), hands the frames the master sends to `onFrame` and puts the frames it answers
// with on the line, and keeps every line the master wrote.
class ScriptedAdapter {
public:
    using FrameHandler = std::function<std::vector<canbus::Frame>(const canbus::Frame&)>;

    explicit ScriptedAdapter(std::map<char, std::string> answers, FrameHandler onFrame = nullptr)
        : m_answers(std::move(answers)), m_onFrame(std::move(onFrame)) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return;
        m_tty = ::ptsname(m_master);
        m_thread = std::thread([this] { run(); });
    }
    ~ScriptedAdapter() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_master >= 0) ::close(m_master);
    }
    const std::string& tty() const { return m_tty; }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_lines;
    }
    // Puts `count` copies of a frame on the line, as fast as the tty takes them.
    void flood(const canbus::Frame& frame, uint64_t count) {
        const std::string line = canbus::slcan::encode(frame);
        std::string block;
        for (uint64_t i = 0; i < std::min<uint64_t>(count, 1000); ++i) block += line;
        for (uint64_t sent = 0; sent < count; sent += 1000)
            writeAll(count - sent >= 1000 ? block : block.substr(0, (count - sent) * line.size()));
    }

private:
    void run() {
        std::string line;
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;  // a short poll, so that the destructor is not kept waiting
            char buf[256];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0) continue;  // EIO while no one has the tty open
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\r') {
                    line += buf[i];
                    continue;
                }
                {
                    std::lock_guard<std::mutex> g(m_lock);
                    m_lines.push_back(line);
                }
                auto it = line.empty() ? m_answers.end() : m_answers.find(line[0]);
                if (it != m_answers.end()) writeAll(it->second);
                canbus::Frame f;
                if (m_onFrame && canbus::slcan::decodeFrame(line, f))
                    for (const auto& a : m_onFrame(f)) writeAll(canbus::slcan::encode(a));
                line.clear();
            }
        }
    }

    void writeAll(const std::string& bytes) {
        std::lock_guard<std::mutex> g(m_writeLock);
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }

    std::map<char, std::string> m_answers;
    FrameHandler m_onFrame;
    std::mutex m_writeLock;  // one writer at a time, so lines stay whole
    int m_master = -1;
    std::string m_tty;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;  // guards m_lines
    std::vector<std::string> m_lines;
};

// An adapter that answers none of its commands (slcand does not wait for answers either) is used after a
// short wait, with a log line; frames go out on it.
TEST_F(Slcan, SilentAdapterIsUsedAfterAShortWait) {
    ScriptedAdapter adapter({});
    ASSERT_FALSE(adapter.tty().empty());
    ::setenv("VELTRONA_BUS", ("slcan:" + adapter.tty()).c_str(), 1);
    tk_log::Capture log;
    ASSERT_EQ(veltrona_initDLL(11, 0, 500, 0, 5000), VELTRONA_OK);
    EXPECT_TRUE(log.contains("veltrona", 3, "did not answer C, S6, O"));
    const uint8_t data[2] = {0xAB, 0x01};
    EXPECT_EQ(veltrona_writeCanData(0, 0x123, data, 2), VELTRONA_OK);
    auto has = [&](const std::string& l) {
        const auto lines = adapter.lines();
        return std::find(lines.begin(), lines.end(), l) != lines.end();
    };
    EXPECT_TRUE(vt::waitFor([&] { return has("t1232AB01"); }));
    const auto lines = adapter.lines();
    const auto c = std::find(lines.begin(), lines.end(), "C");
    const auto rate = std::find(lines.begin(), lines.end(), "S6");
    const auto open = std::find(lines.begin(), lines.end(), "O");
    EXPECT_TRUE(c < rate && rate < open && open != lines.end()) << "close, bit rate, open in this order";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "V"), 0) << "no version asked of a silent adapter";
}

// BEL to the bit rate or the open command fails the opening; BEL to the close command (a channel that is
// closed already) and a missing version do not, and an adapter that answers everything logs nothing more.
TEST_F(Slcan, BellToTheBitRateOrOpenStillFails) {
    const struct {
        std::map<char, std::string> answers;
        int expected;
        const char* log;  // expected log text (level 4 on failure, 3 for silence), or null for none
    } table[] = {
        {{{'C', "\r"}, {'V', "V1013\r"}, {'S', "\a"}, {'O', "\r"}},
         VELTRONA_ERR_BUS,
         "refused bit rate 1000"},
        {{{'C', "\r"}, {'V', "V1013\r"}, {'S', "\r"}, {'O', "\a"}}, VELTRONA_ERR_BUS, "refused to open"},
        {{{'C', "\a"}, {'S', "\r"}, {'O', "\r"}}, VELTRONA_OK, "did not answer V"},
        {{{'C', "\r"}, {'V', "V1013\r"}, {'S', "\r"}, {'O', "\r"}}, VELTRONA_OK, nullptr},
    };
    for (const auto& t : table) {
        ScriptedAdapter adapter(t.answers);
        ASSERT_FALSE(adapter.tty().empty());
        ::setenv("VELTRONA_BUS", ("slcan:" + adapter.tty()).c_str(), 1);
        tk_log::Capture log;
        EXPECT_EQ(veltrona_initDLL(11, 0, 1000, 0, 5000), t.expected) << (t.log ? t.log : "all answered");
        if (t.log)
            EXPECT_TRUE(log.contains("veltrona", t.expected == VELTRONA_OK ? 3 : 4, t.log)) << t.log;
        else
            EXPECT_FALSE(log.contains("veltrona", 3, "did not answer"));
        veltrona_freeDLL(0);
    }
}

// An adapter that answers every command, with the scripted SDO server behind it.
std::map<char, std::string> answeringAdapter() {
    return {{'C', "\r"}, {'V', "V1013\r"}, {'S', "\r"}, {'O', "\r"}};
}

// The SDO answers that break the protocol, put on a serial line: the master checks them as it does on any
// bus.
TEST_F(Slcan, BrokenSdoAnswersOnASerialLineFailTheirTransfers) {
    constexpr uint8_t kNode = 9;
    std::string text;
    for (int i = 0; i < 150; ++i) text += static_cast<char>('A' + i % 26);
    vt::ScriptedSdoServer server(kNode, text);
    ScriptedAdapter adapter(answeringAdapter(), [&](const canbus::Frame& f) { return server.answer(f); });
    ASSERT_FALSE(adapter.tty().empty());
    ::setenv("VELTRONA_BUS", ("slcan:" + adapter.tty()).c_str(), 1);
    ASSERT_EQ(veltrona_initDLL(11, 0, 1000, 0, 5000), VELTRONA_OK);
    auto lastAbort = [&] {
        uint32_t code = 0;
        EXPECT_EQ(veltrona_getLastSdoAbort(0, kNode, &code), VELTRONA_OK);
        return code;
    };

    // A short answer is no value.
    server.answerWith(0x3000, 0, 0x43, {});
    uint32_t value = 7;
    EXPECT_EQ(veltrona_readDirectory(0, kNode, 0x3000, 0, VELTRONA_UNSIGNED32, &value, vt::kT),
              VELTRONA_ERR_PROTOCOL);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(lastAbort(), 0x05040001u);

    // An upload without end is read as far as the buffer takes it.
    server.setSegments(vt::ScriptedSdoServer::Segments::Endless);
    char b200[200];
    ASSERT_EQ(veltrona_readDirectory(0, kNode, 0x2000, 0, VELTRONA_VISIBLE_STRING, b200, vt::kT, sizeof b200),
              VELTRONA_OK);
    EXPECT_EQ(std::strlen(b200), 199u);
    EXPECT_EQ(server.segmentRequests(), 29);

    // A segment without data that is not the last ends the transfer.
    server.setSegments(vt::ScriptedSdoServer::Segments::Empty);
    char name[64] = "unchanged";
    EXPECT_EQ(veltrona_getDeviceName(0, kNode, name, vt::kT), VELTRONA_ERR_PROTOCOL);
    EXPECT_STREQ(name, "unchanged");
    EXPECT_EQ(server.segmentRequests(), 29 + 1);
    EXPECT_EQ(lastAbort(), 0x08000000u);

    // More than the announced size.
    server.setSegments(vt::ScriptedSdoServer::Segments::Text);
    server.announce(10);
    char b300[300] = "unchanged";
    EXPECT_EQ(veltrona_readDirectory(0, kNode, 0x2000, 0, VELTRONA_VISIBLE_STRING, b300, vt::kT, sizeof b300),
              VELTRONA_ERR_PROTOCOL);
    EXPECT_STREQ(b300, "unchanged");
    EXPECT_EQ(lastAbort(), 0x06070012u);
}

// An adapter flooding the line with frames while the callbacks are held: the queue to them stays bounded,
// the rest is dropped and counted in the log.
TEST_F(Slcan, FloodWhileTheCallbacksLagIsBoundedAndCounted) {
    ScriptedAdapter adapter(answeringAdapter());
    ASSERT_FALSE(adapter.tty().empty());
    ::setenv("VELTRONA_BUS", ("slcan:" + adapter.tty()).c_str(), 1);
    ASSERT_EQ(veltrona_initDLL(11, 0, 1000, 0, 5000), VELTRONA_OK);
    tk_log::Capture log;
    vt::HeldCallbacks held;
    const uint64_t kFlood = 100000;
    const uint8_t d[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    adapter.flood(canbus::Frame::make(0x3F1, d, 8), kFlood);
    held.releaseAndCount(log, kFlood);
}

}  // namespace

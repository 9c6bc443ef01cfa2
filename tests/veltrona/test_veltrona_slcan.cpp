// The slcan backend over a pseudo-terminal pair, with the simulated drives in a second process on the far
// end (the simulated drive's slcan tool, simdrive_slcan).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "VeltronaTestSupport.h"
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

    for (uint8_t id = 1; id <= 127; ++id) ASSERT_EQ(_veltrona_requestNodeState(0, id), VELTRONA_OK);
    std::set<int> found;
    EXPECT_TRUE(vt::waitFor([&] {
        found.clear();
        for (uint8_t id = 1; id <= 127; ++id) {
            veltrona_NodeState s = VELTRONA_NODE_UNKNOWN;
            _veltrona_queryNodeState(id, &s);
            if (s != VELTRONA_NODE_UNKNOWN) found.insert(id);
        }
        return found.size() == 2;
    }));
    EXPECT_EQ(found, (std::set<int>{2, 5}));

    uint32_t vendor = 0;
    EXPECT_EQ(veltrona_getVendorID(0, 5, &vendor, vt::kT), VELTRONA_OK);
    EXPECT_NE(vendor, 0u);
    char name[64] = "";
    EXPECT_EQ(veltrona_getDeviceName(0, 2, name, vt::kT), VELTRONA_OK);
    EXPECT_GT(std::strlen(name), 4u);
    EXPECT_EQ(veltrona_setTargetPos(0, 5, -98765, vt::kT), VELTRONA_OK);
    int32_t back = 0;
    EXPECT_EQ(veltrona_readDirectory(0, 5, 0x607A, 0, VELTRONA_INTEGER32, &back, vt::kT), VELTRONA_OK);
    EXPECT_EQ(back, -98765);
    veltrona_NodeState s = VELTRONA_NODE_UNKNOWN;
    EXPECT_EQ(veltrona_getNodeState(0, 2, &s, vt::kT), VELTRONA_OK);
    EXPECT_EQ(s, VELTRONA_NODE_PRE_OPERATIONAL);
    EXPECT_EQ(veltrona_getNodeState(0, 3, &s, 50), VELTRONA_ERR_TIMEOUT);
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

TEST_F(Slcan, SilentTtyFailsTheOpening) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    ::setenv("VELTRONA_BUS", (std::string("slcan:") + ::ptsname(master)).c_str(), 1);
    tk_log::Capture log;
    EXPECT_EQ(veltrona_initDLL(11, 0, 1000, 0, 200), VELTRONA_ERR_BUS);
    EXPECT_TRUE(log.contains("veltrona", 4, "no answer from an slcan adapter"));
    ::close(master);
}

}  // namespace

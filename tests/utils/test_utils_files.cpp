// Program path and directory listing of tk_utils, in a temporary directory.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tk_log/LOG_Helper.h"
#include "utils_win.h"

namespace fs = std::filesystem;

namespace {

// Fixture that gives each test a new directory of its own under the system temp path, kept in
// m_root with '/' separators, and removes it after the test even when the test made parts of it
// unwritable.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh directory of our own ('/' separated on every system).
        std::random_device seed;
        std::mt19937 random(seed());
        // Random names are tried up to 100 times; create_directory returns false for a name that
        // already exists, so a clash with another run moves on to a new number instead of sharing
        // that directory.
        for (int attempt = 0; attempt < 100 && m_root.empty(); ++attempt) {
            const fs::path dir = fs::temp_directory_path() / ("tk_utils_" + std::to_string(random()));
            std::error_code ec;
            if (fs::create_directory(dir, ec)) m_root = dir.generic_string();
        }
        // A fatal failure in SetUp keeps googletest from running the test body, so no test works
        // with an empty m_root.
        ASSERT_FALSE(m_root.empty());
    }
    void TearDown() override {
        std::error_code ec;
        // The permission test leaves a directory with read and execute rights only, and remove_all
        // cannot delete entries inside it, so owner rights are added back to the root and to every
        // directory below it first; each call takes an error_code so that TearDown never throws.
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto& e : fs::recursive_directory_iterator(m_root, ec))
            if (e.is_directory(ec))
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_root, ec);
    }
    // Creates or truncates a one-byte file; any directories named in rel must already exist.
    void touch(const std::string& rel) { std::ofstream(m_root + "/" + rel) << "x"; }

    std::string m_root;
};

// Takes its argument by value and sorts the copy, for checks where listing order is not part of
// what is tested.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

#if defined(_WIN32)
// On Windows the test asks only for forward slashes and for the same file as TK_TEST_PROGRAM;
// fs::equivalent compares the files, not how their paths are spelled.
TEST(Path, ApplicationPathIsTheRunningProgram) {
    const std::string path = utils_applicationPath();
    EXPECT_EQ(path.find('\\'), std::string::npos) << path;
    EXPECT_TRUE(fs::equivalent(path, TK_TEST_PROGRAM)) << path;
    const std::string dir = utils_applicationDirPath();
    EXPECT_TRUE(fs::equivalent(dir, fs::path(TK_TEST_PROGRAM).parent_path())) << dir;
    // The program path must start with the directory and exactly one '/': a dir of "/opt/t"
    // requires the path to begin "/opt/t/".
    EXPECT_EQ(path.substr(0, dir.size() + 1), dir + "/");
}
#else
TEST(Path, ApplicationPathIsTheRunningProgram) {
    char real[PATH_MAX];
    // realpath resolves the /proc/self/exe link and every link along the way, so on Linux the
    // library must return the fully resolved path, character for character.
    ASSERT_NE(::realpath("/proc/self/exe", real), nullptr);
    const std::string path = utils_applicationPath();
    EXPECT_EQ(path, real);
    const std::string dir = utils_applicationDirPath();
    EXPECT_EQ(dir, fs::path(real).parent_path().string());
    EXPECT_EQ(path.substr(0, dir.size() + 1), dir + "/");
}
#endif

// Run as a child (see the test below): writes the program path it sees into the file named by
// TK_UTILS_PATH_REPORT.
TEST(Path, ReportForParent) {
    const char* report = std::getenv("TK_UTILS_PATH_REPORT");
    if (!report) GTEST_SKIP() << "only run as the child of LongPathIsNotCut";
    // Writes two lines, the path and then the directory, which the parent reads back with getline
    // in the same order.
    std::ofstream(report) << utils_applicationPath() << "\n" << utils_applicationDirPath();
}

TEST_F(TempDir, LongProgramPathIsNotCut) {
#if defined(_WIN32)
    // GTEST_SKIP returns from the test body, so nothing below it runs on Windows.
    GTEST_SKIP() << "Windows does not start a program from a path this long";
#endif
    // A copy of this program below a directory chain far longer than any fixed buffer.
    std::string dir = m_root;
    // Six components of 200 letters ('a' to 'f') add 6 × 201 = 1206 characters to m_root, which is
    // why the result must be longer than 1200.
    for (int i = 0; i < 6; ++i) dir += "/" + std::string(200, static_cast<char>('a' + i));
    fs::create_directories(dir);
    const std::string copy = dir + "/child_program";
    fs::copy_file("/proc/self/exe", copy);
    // owner_all replaces the copied permission bits with read, write and execute for the owner, so
    // the shell can start the copy.
    fs::permissions(copy, fs::perms::owner_all);
    const std::string report = m_root + "/report.txt";
    // The directory of this test binary becomes the child's LD_LIBRARY_PATH, so the relocated copy
    // can still load shared libraries from there.
    const std::string libs = fs::read_symlink("/proc/self/exe").parent_path().string();
    // cd / gives the child a working directory that has nothing to do with its own location; the
    // paths are single-quoted because the shell parses them; only ReportForParent runs, and its
    // output is discarded.
    const std::string cmd = "cd / && TK_UTILS_PATH_REPORT='" + report + "' LD_LIBRARY_PATH='" + libs + "' '" +
                            copy + "' --gtest_filter=Path.ReportForParent >/dev/null 2>&1";
    // A zero status only shows that the shell and the child exited cleanly; a child that skipped
    // would also return 0, but it writes no report, and then the path checks below fail.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(report);
    std::string path, parent;
    std::getline(in, path);
    std::getline(in, parent);
    EXPECT_GT(path.size(), 1200u);
    EXPECT_EQ(path, copy);
    EXPECT_EQ(parent, dir);
}

struct SuffixCase {
    const char* suffix;
    std::vector<std::string> expected;
};

// For ".txt", only a match at the very end is cut and case counts: ".txt" becomes "", "x.txt.txt"
// becomes "x.txt", "Z.TXT" and "y.txt.bak" stay whole. Names that do not end in the suffix are
// still listed. Directories such as d, e.txt and link_to_dir never appear, but links to files,
// even dangling ones, do.
TEST_F(TempDir, SuffixIsCutOnlyAtTheEndAndDirectoriesAreSkipped) {
    // Z.TXT, not A.TXT: Windows names ignore case, so that one would be a.txt again.
    for (const char* f :
         {"a.txt", "b.txt", "c.csv", ".txt", "x.txt.txt", "Z.TXT", "txt", "y.txt.bak", "noext"})
        touch(f);
    fs::create_directory(m_root + "/d");
    fs::create_directory(m_root + "/e.txt");
    // Links, where the system lets us make them (Windows wants a privilege for it).
    std::error_code linkError;
    fs::create_directory_symlink(m_root + "/d", m_root + "/link_to_dir", linkError);
    // Each link is tried only if the one before it succeeded, so links is true only when all three
    // exist.
    if (!linkError) fs::create_symlink(m_root + "/a.txt", m_root + "/link.txt", linkError);
    if (!linkError) fs::create_symlink(m_root + "/missing", m_root + "/dangling.txt", linkError);
    const bool links = !linkError;
#if !defined(_WIN32)
    ASSERT_TRUE(links) << linkError.message();
#endif

    std::vector<SuffixCase> cases = {
        {".txt", {"", "Z.TXT", "a", "b", "c.csv", "dangling", "link", "noext", "txt", "x.txt", "y.txt.bak"}},
        {"",
         {".txt", "Z.TXT", "a.txt", "b.txt", "c.csv", "dangling.txt", "link.txt", "noext", "txt", "x.txt.txt",
          "y.txt.bak"}},
        {"txt",
         {".", "Z.TXT", "a.", "b.", "c.csv", "dangling.", "link.", "noext", "", "x.txt.", "y.txt.bak"}},
        {".TXT",
         {".txt", "Z", "a.txt", "b.txt", "c.csv", "dangling.txt", "link.txt", "noext", "txt", "x.txt.txt",
          "y.txt.bak"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string("suffix '") + c.suffix + "'");
        // When links could not be made, names starting with "link" or "dangling" are dropped from
        // the expectation; link_to_dir is never expected in any case.
        if (!links) {
            auto& e = c.expected;
            e.erase(std::remove_if(e.begin(), e.end(),
                                   [](const std::string& n) {
                                       return n.rfind("link", 0) == 0 || n.rfind("dangling", 0) == 0;
                                   }),
                    e.end());
        }
        tk_log::Capture cap;
        // A successful listing must write no log record at all.
        EXPECT_EQ(sorted(utils_listFiles(m_root, c.suffix)), sorted(c.expected));
        EXPECT_TRUE(cap.records().empty());
    }
}

TEST_F(TempDir, MissingChainIsCreatedThenListedEmpty) {
    tk_log::Capture cap;
    const std::string target = m_root + "/new/logs";
    // Listing a missing path creates each missing directory in the chain and returns an empty
    // list, without logging.
    EXPECT_TRUE(utils_listFiles(target, ".txt").empty());
    EXPECT_TRUE(fs::is_directory(m_root + "/new"));
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_TRUE(cap.records().empty());

    // Trailing and doubled slashes name the same directories.
    touch("new/logs/z.log");
    // A doubled slash and a trailing slash still reach the same directory, and the ".log" suffix
    // is cut from "z.log".
    EXPECT_EQ(utils_listFiles(m_root + "//new/logs/", ".log"), std::vector<std::string>{"z"});
}

TEST_F(TempDir, RelativeChainIsCreatedBelowTheWorkingDirectory) {
    const fs::path cwd = fs::current_path();
    fs::current_path(m_root);
    const auto listed = utils_listFiles("rel/sub", "");
    const bool created = fs::is_directory(m_root + "/rel/sub");
    // The working directory is restored before the checks so that later tests do not run inside
    // m_root, which TearDown deletes.
    fs::current_path(cwd);
    EXPECT_TRUE(listed.empty());
    EXPECT_TRUE(created);
}

TEST_F(TempDir, CreationAndOpenErrorsGiveAnEmptyListAndALogRecord) {
    touch("file.txt");
    {
        // A file in the middle of the chain: its child cannot be created.
#if defined(_WIN32)
        const int notADirectory = ERROR_PATH_NOT_FOUND;
#else
        const int notADirectory = ENOTDIR;
#endif
        tk_log::Capture cap;
        EXPECT_TRUE(utils_listFiles(m_root + "/file.txt/sub", "").empty());
        // The create message holds the full path, a '/' after it, then the error code: errno on
        // POSIX and the system error number on Windows, always at level 4 under the tag "utils".
        EXPECT_TRUE(cap.contains("utils", 4,
                                 "Failed to create directory: " + m_root +
                                     "/file.txt/sub/ Error code: " + std::to_string(notADirectory)));
    }
    {
        // The chain exists (as a file), so only the listing fails.
        tk_log::Capture cap;
        EXPECT_TRUE(utils_listFiles(m_root + "/file.txt", "").empty());
        EXPECT_TRUE(cap.contains("utils", 4, "Failed to open directory: " + m_root + "/file.txt"));
        EXPECT_FALSE(cap.containsText("Failed to create directory"));
    }
    {
        // An empty name is not the root directory nor the working directory.
        tk_log::Capture cap;
        EXPECT_TRUE(utils_listFiles("", "").empty());
        EXPECT_TRUE(cap.contains("utils", 4, "Failed to open directory: "));
    }
#if !defined(_WIN32)  // permission bits are a POSIX notion
    // Root ignores permission bits, so the creation would succeed and the expected failure would
    // not happen; the check runs only for other users.
    if (::geteuid() != 0) {
        // No write permission on the parent (EACCES).
        fs::create_directory(m_root + "/locked");
        // Read and execute without write: the directory can be searched, but no entry can be
        // created in it.
        fs::permissions(m_root + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
        tk_log::Capture cap;
        EXPECT_TRUE(utils_listFiles(m_root + "/locked/sub", "").empty());
        EXPECT_TRUE(cap.contains("utils", 4, " Error code: " + std::to_string(EACCES)));
        EXPECT_FALSE(fs::exists(m_root + "/locked/sub"));
    }
#endif
}

TEST_F(TempDir, OrderIsTheSystemOrder) {
    for (int i = 0; i < 50; ++i) touch("f" + std::to_string(i) + ".dat");
    std::vector<std::string> expected;
    // stem() removes only the last extension, here ".dat", the same part the suffix cut removes.
    for (auto& e : fs::directory_iterator(m_root)) expected.push_back(e.path().stem().string());
    // The expectation is built in directory_iterator's own order and compared without sorting, so
    // the listing must keep the system order.
    EXPECT_EQ(utils_listFiles(m_root, ".dat"), expected);
}

}  // namespace

// Program path and directory listing of tk_utils, in a temporary directory.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tk_log/LOG_Helper.h"
#include "utils_win.h"

namespace fs = std::filesystem;

namespace {

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tk_utils_XXXXXX").string();
        ASSERT_NE(::mkdtemp(&tmpl[0]), nullptr);
        m_root = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto& e : fs::recursive_directory_iterator(m_root, ec))
            if (e.is_directory(ec))
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_root, ec);
    }
    void touch(const std::string& rel) { std::ofstream(m_root + "/" + rel) << "x"; }

    std::string m_root;
};

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(Path, ApplicationPathIsTheRunningProgram) {
    char real[PATH_MAX];
    ASSERT_NE(::realpath("/proc/self/exe", real), nullptr);
    const std::string path = utils_applicationPath();
    EXPECT_EQ(path, real);
    const std::string dir = utils_applicationDirPath();
    EXPECT_EQ(dir, fs::path(real).parent_path().string());
    EXPECT_EQ(path.substr(0, dir.size() + 1), dir + "/");
}

// Run as a child (see the test below): writes the program path it sees into the file named by
// TK_UTILS_PATH_REPORT.
TEST(Path, ReportForParent) {
    const char* report = std::getenv("TK_UTILS_PATH_REPORT");
    if (!report) GTEST_SKIP() << "only run as the child of LongPathIsNotCut";
    std::ofstream(report) << utils_applicationPath() << "\n" << utils_applicationDirPath();
}

TEST_F(TempDir, LongProgramPathIsNotCut) {
    // A copy of this program below a directory chain far longer than any fixed buffer.
    std::string dir = m_root;
    for (int i = 0; i < 6; ++i) dir += "/" + std::string(200, static_cast<char>('a' + i));
    fs::create_directories(dir);
    const std::string copy = dir + "/child_program";
    fs::copy_file("/proc/self/exe", copy);
    fs::permissions(copy, fs::perms::owner_all);
    const std::string report = m_root + "/report.txt";
    const std::string libs = fs::read_symlink("/proc/self/exe").parent_path().string();
    const std::string cmd = "cd / && TK_UTILS_PATH_REPORT='" + report + "' LD_LIBRARY_PATH='" + libs + "' '" +
                            copy + "' --gtest_filter=Path.ReportForParent >/dev/null 2>&1";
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

TEST_F(TempDir, SuffixIsCutOnlyAtTheEndAndDirectoriesAreSkipped) {
    for (const char* f :
         {"a.txt", "b.txt", "c.csv", ".txt", "x.txt.txt", "A.TXT", "txt", "y.txt.bak", "noext"})
        touch(f);
    fs::create_directory(m_root + "/d");
    fs::create_directory(m_root + "/e.txt");
    fs::create_directory_symlink(m_root + "/d", m_root + "/link_to_dir");
    fs::create_symlink(m_root + "/a.txt", m_root + "/link.txt");
    fs::create_symlink(m_root + "/missing", m_root + "/dangling.txt");

    const std::vector<SuffixCase> cases = {
        {".txt", {"", "A.TXT", "a", "b", "c.csv", "dangling", "link", "noext", "txt", "x.txt", "y.txt.bak"}},
        {"",
         {".txt", "A.TXT", "a.txt", "b.txt", "c.csv", "dangling.txt", "link.txt", "noext", "txt", "x.txt.txt",
          "y.txt.bak"}},
        {"txt",
         {".", "A.TXT", "a.", "b.", "c.csv", "dangling.", "link.", "noext", "", "x.txt.", "y.txt.bak"}},
        {".TXT",
         {".txt", "A", "a.txt", "b.txt", "c.csv", "dangling.txt", "link.txt", "noext", "txt", "x.txt.txt",
          "y.txt.bak"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("suffix '") + c.suffix + "'");
        tk_log::Capture cap;
        EXPECT_EQ(sorted(utils_listFiles(m_root, c.suffix)), sorted(c.expected));
        EXPECT_TRUE(cap.records().empty());
    }
}

TEST_F(TempDir, MissingChainIsCreatedThenListedEmpty) {
    tk_log::Capture cap;
    const std::string target = m_root + "/new/logs";
    EXPECT_TRUE(utils_listFiles(target, ".txt").empty());
    EXPECT_TRUE(fs::is_directory(m_root + "/new"));
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_TRUE(cap.records().empty());

    // Trailing and doubled slashes name the same directories.
    touch("new/logs/z.log");
    EXPECT_EQ(utils_listFiles(m_root + "//new/logs/", ".log"), std::vector<std::string>{"z"});
}

TEST_F(TempDir, RelativeChainIsCreatedBelowTheWorkingDirectory) {
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(m_root.c_str()), 0);
    const auto listed = utils_listFiles("rel/sub", "");
    const bool created = fs::is_directory(m_root + "/rel/sub");
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_TRUE(listed.empty());
    EXPECT_TRUE(created);
}

TEST_F(TempDir, CreationAndOpenErrorsGiveAnEmptyListAndALogRecord) {
    touch("file.txt");
    {
        // A file in the middle of the chain: its child cannot be created (ENOTDIR).
        tk_log::Capture cap;
        EXPECT_TRUE(utils_listFiles(m_root + "/file.txt/sub", "").empty());
        EXPECT_TRUE(cap.contains("utils", 4,
                                 "Failed to create directory: " + m_root +
                                     "/file.txt/sub/ Error code: " + std::to_string(ENOTDIR)));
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
    if (::geteuid() != 0) {
        // No write permission on the parent (EACCES).
        fs::create_directory(m_root + "/locked");
        fs::permissions(m_root + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
        tk_log::Capture cap;
        EXPECT_TRUE(utils_listFiles(m_root + "/locked/sub", "").empty());
        EXPECT_TRUE(cap.contains("utils", 4, " Error code: " + std::to_string(EACCES)));
        EXPECT_FALSE(fs::exists(m_root + "/locked/sub"));
    }
}

TEST_F(TempDir, OrderIsTheSystemOrder) {
    for (int i = 0; i < 50; ++i) touch("f" + std::to_string(i) + ".dat");
    std::vector<std::string> expected;
    for (auto& e : fs::directory_iterator(m_root)) expected.push_back(e.path().stem().string());
    EXPECT_EQ(utils_listFiles(m_root, ".dat"), expected);
}

}  // namespace

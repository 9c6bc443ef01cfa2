#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "main/crashdump.h"

// The handler runs in a child that really faults; the parent reads what it left behind.
TEST(CrashDump, FaultingChildWritesItsDumpAndNamesIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        if (chdir(dir.path().toLocal8Bit().constData()) != 0) _exit(3);
        CrashDump::install();
        volatile int* nowhere = nullptr;
        *nowhere = 1;  // SIGSEGV
        _exit(4);
    }
    close(out[1]);
    std::string printed;
    char buf[256];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) printed.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    const QStringList dumps = QDir(dir.path()).entryList({"CrashDump_*.dmp"});
    ASSERT_EQ(dumps.size(), 1);
    EXPECT_TRUE(QRegularExpression("^CrashDump_\\d{8}_\\d{6}\\.dmp$").match(dumps[0]).hasMatch())
        << dumps[0].toStdString();
    EXPECT_EQ(printed, "Dump file: " + dumps[0].toStdString() + "\n");

    QFile f(dir.path() + "/" + dumps[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray body = f.readAll();
    EXPECT_TRUE(body.contains("SEGV")) << body.constData();
    EXPECT_TRUE(body.contains("Backtrace")) << body.constData();
}

TEST(CrashDump, UnwritableDirectoryMeansNoDumpAndNoMessage) {
    if (geteuid() == 0) {
        // root writes anywhere; use a path that cannot be a directory instead
    }
    QTemporaryDir dir;
    const QString blocker = dir.path() + "/gone";
    QDir().mkpath(blocker);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        if (chdir(blocker.toLocal8Bit().constData()) != 0) _exit(3);
        rmdir(blocker.toLocal8Bit().constData());  // the working directory no longer exists
        CrashDump::install();
        raise(SIGFPE);
        _exit(4);
    }
    close(out[1]);
    std::string printed;
    char buf[256];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) printed.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGFPE);
    EXPECT_TRUE(printed.empty()) << printed;
}

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>

#include "main/crashdump.h"

namespace {

struct ChildEnd {
    int status = 0;
    std::string printed;  // what the child wrote on standard output
};

// Forks a child that enters `dir`, installs the handler and runs `fault`; returns how it ended.
ChildEnd runFaultingChild(const QString& dir, const std::function<void(const char* dir)>& fault) {
    ChildEnd end;
    int out[2];
    if (pipe(out) != 0) return end;
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        const QByteArray path = dir.toLocal8Bit();
        if (chdir(path.constData()) != 0) _exit(3);
        fault(path.constData());
        _exit(4);
    }
    close(out[1]);
    char buf[256];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) end.printed.append(buf, static_cast<size_t>(n));
    close(out[0]);
    waitpid(pid, &end.status, 0);
    return end;
}

}  // namespace

// The handler runs in a child that really faults; the parent reads what it left behind.
TEST(CrashDump, FaultingChildWritesItsDumpAndNamesIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ChildEnd end = runFaultingChild(dir.path(), [](const char*) {
        CrashDump::install();
        volatile int* nowhere = nullptr;
        *nowhere = 1;  // SIGSEGV
    });
    ASSERT_TRUE(WIFSIGNALED(end.status));
    EXPECT_EQ(WTERMSIG(end.status), SIGSEGV);

    const QStringList dumps = QDir(dir.path()).entryList({"CrashDump_*.dmp"});
    ASSERT_EQ(dumps.size(), 1);
    EXPECT_TRUE(QRegularExpression("^CrashDump_\\d{8}_\\d{6}\\.dmp$").match(dumps[0]).hasMatch())
        << dumps[0].toStdString();
    EXPECT_EQ(end.printed, "Dump file: " + dumps[0].toStdString() + "\n");

    QFile f(dir.path() + "/" + dumps[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray body = f.readAll();
    EXPECT_TRUE(body.contains("SEGV")) << body.constData();
    EXPECT_TRUE(body.contains("Backtrace")) << body.constData();
}

TEST(CrashDump, UnwritableDirectoryMeansNoDumpAndNoMessage) {
    QTemporaryDir dir;
    const QString gone = dir.path() + "/gone";
    QDir().mkpath(gone);
    const ChildEnd end = runFaultingChild(gone, [](const char* path) {
        rmdir(path);  // the working directory no longer exists
        CrashDump::install();
        raise(SIGFPE);
    });
    ASSERT_TRUE(WIFSIGNALED(end.status));
    EXPECT_EQ(WTERMSIG(end.status), SIGFPE);
    EXPECT_TRUE(end.printed.empty()) << end.printed;
}

namespace {

// The dump's name for a moment `offset` seconds from now, in local time.
QString dumpNameAt(int offset) {
    const time_t t = time(nullptr) + offset;
    struct tm lt;
    localtime_r(&t, &lt);
    char name[64];
    strftime(name, sizeof name, "CrashDump_%Y%m%d_%H%M%S.dmp", &lt);
    return QString::fromLatin1(name);
}

std::string contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<unreadable>";
}

}  // namespace

// Something already there under the names the next crash may take (every second around it): a link to
// another file, a link to a file not yet there, an earlier dump. The crash follows none of them and
// truncates nothing; it leaves no dump and prints nothing.
TEST(CrashDump, ANameThatIsThereAlreadyIsNeitherFollowedNorTruncated) {
    enum Planted { LinkToAFile, LinkToNothing, EarlierDump };
    for (const Planted planted : {LinkToAFile, LinkToNothing, EarlierDump}) {
        SCOPED_TRACE(planted);
        QTemporaryDir dir, elsewhere;
        ASSERT_TRUE(dir.isValid() && elsewhere.isValid());
        const QString victim = elsewhere.path() + "/settings.ini";
        const QString absent = elsewhere.path() + "/made-by-the-crash";
        {
            QFile f(victim);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("keep me\n");
        }
        const ChildEnd end = runFaultingChild(dir.path(), [&](const char*) {
            CrashDump::install();
            for (int offset = -2; offset <= 10; ++offset) {
                const QString name = dumpNameAt(offset);
                if (planted == LinkToAFile) QFile::link(victim, name);
                if (planted == LinkToNothing) QFile::link(absent, name);
                if (planted == EarlierDump) {
                    QFile f(name);
                    if (f.open(QIODevice::WriteOnly)) f.write("earlier dump\n");
                }
            }
            raise(SIGSEGV);
        });
        ASSERT_TRUE(WIFSIGNALED(end.status));
        EXPECT_EQ(WTERMSIG(end.status), SIGSEGV);
        EXPECT_TRUE(end.printed.empty()) << end.printed;
        EXPECT_EQ(contentOf(victim), "keep me\n");
        EXPECT_FALSE(QFileInfo::exists(absent));
        const QStringList names =
            QDir(dir.path()).entryList({"CrashDump_*.dmp"}, QDir::AllEntries | QDir::System);
        EXPECT_EQ(names.size(), 13);
        for (const QString& name : names) {
            const QFileInfo info(dir.path() + "/" + name);
            EXPECT_EQ(info.isSymLink(), planted != EarlierDump) << name.toStdString();
            if (planted == EarlierDump) {
                EXPECT_EQ(contentOf(info.filePath()), "earlier dump\n");
            }
        }
    }
}

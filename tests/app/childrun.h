#pragma once
// Runs a child program of the app tests in its own program directory (offscreen, TK_APP_DIR and the
// working directory set to appDir) and collects how it ended and what it printed.

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

struct ChildResult {
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
    // The value of a "key=value" line the child printed (empty when none).
    QString value(const QString& key) const {
        const QRegularExpression re(QStringLiteral("^%1=(.*)$").arg(key),
                                    QRegularExpression::MultilineOption);
        const auto m = re.match(out);
        return m.hasMatch() ? m.captured(1) : QString();
    }
};

inline ChildResult runChild(const QString& program, const QStringList& args, const QString& appDir,
                            int timeoutMs = 120000) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TK_APP_DIR", appDir);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(appDir);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(timeoutMs)) << program.toStdString();
    ChildResult r;
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

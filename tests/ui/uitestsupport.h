#pragma once
// Shared set-up of the window tests: one application core per test process, started in a program
// directory of its own, on a simulated bus of the test's choice.

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <QWidget>

namespace uitest {

// Sets TK_APP_DIR to a fresh temporary directory and VELTRONA_BUS to `bus` (before any adapter opens),
// then initialises the ControlManager once. Returns the program directory.
QString startCore(const QString& bus);

// Where screenshots go when TK_UI_SCREENSHOTS names a directory; empty otherwise.
QString screenshotDir();

// The child of `w` of type T with the object name `name`; a test failure (and null) when there is none.
template <typename T>
T* child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
}

}  // namespace uitest

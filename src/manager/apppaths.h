#pragma once

#include <QString>

namespace AppPaths {

// The program directory: where config/, db/, translations/ and the command lists live.
// TK_APP_DIR, when set, takes its place (tests run each in a directory of their own).
QString programDir();

}  // namespace AppPaths

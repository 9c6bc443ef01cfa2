#pragma once

// The program's start-up: logger greeting, Qt application, translation, style sheet, the core's
// managers, then the connection dialog and the main window. Returns the process exit code.
int runApplication(int argc, char** argv);

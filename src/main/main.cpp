#include "main/application.h"
#include "main/crashdump.h"

// Installed before main runs, so a fault during start-up leaves a dump too.
static const bool s_crashDumpInstalled = CrashDump::install();

int main(int argc, char** argv) {
    (void)s_crashDumpInstalled;
    return runApplication(argc, argv);
}

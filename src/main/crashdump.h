#pragma once

// Writes "CrashDump_YYYYMMDD_hhmmss.dmp" into the working directory when the process dies of an unhandled
// fault, prints "Dump file: <name>" on standard output, and lets the process end. The file is always a new
// one: when the name exists already (a file or a link), no dump is written and nothing is printed.
//
// Windows: an unhandled-exception filter writing a minidump (MiniDumpWriteDump).
// Elsewhere: a fatal-signal handler (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writing the signal and a
// backtrace with async-signal-safe calls only, then re-raising the signal with its default action.
namespace CrashDump {

// Installs the handler; safe to call more than once. Returns true when installed.
bool install();

}  // namespace CrashDump

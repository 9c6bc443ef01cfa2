#pragma once
// tk_utils: small operating-system helpers for production-line programs.
//
// Program path and directory, listing the files of a directory (creating the directory chain first),
// periodic timers that call a function, and UTF-8 / UTF-16 conversion. Failures are reported by the
// result (empty text, empty list, timer id 0) and the log (tags "utils" and "robot"); only the text
// conversions throw. Caller and library must share the compiler and the C++ runtime: standard library
// types cross the boundary.
//
// Paths are '/'-separated. On Linux a backslash is an ordinary file-name character, so it is kept as
// it stands; on Windows backslashes of the program path are turned into '/'.
//
// UTF-16 on Linux: wchar_t is 32 bits wide there, but the UTF-16 functions still keep exactly one UTF-16
// code unit (0..0xFFFF) per element, characters above U+FFFF as a surrogate pair of two elements, so the
// results are the same element for element as on Windows. A wide string holding an element above 0xFFFF
// (a UTF-32 code point such as a Linux L"..." literal outside the BMP) is not UTF-16 and is refused.

#include <functional>
#include <string>
#include <vector>

#if defined(_WIN32)
#define TK_UTILS_API __declspec(dllexport)
#else
#define TK_UTILS_API __attribute__((visibility("default")))
#endif

// Full path of the running program ('/' separated); empty when the system cannot tell it. Never cut
// short, whatever its length.
TK_UTILS_API std::string utils_applicationPath();

// The program path cut before its last separator ("/" for a program in the root directory); the whole
// path when it holds no separator.
TK_UTILS_API std::string utils_applicationDirPath();

// Creates `dir` and every missing directory above it, then returns the names of the entries of `dir`
// that are not directories, in the order the system reports them. A name whose last occurrence of
// `suffix` ends exactly at its end has that suffix cut off (case-sensitive; "" cuts nothing); other names
// are returned unchanged. An empty `dir`, a directory that cannot be created or opened: an empty list
// and a log record (a failed creation names the system error number, errno on Linux).
TK_UTILS_API std::vector<std::string> utils_listFiles(const std::string& dir, const std::string& suffix);

// Calls `fn` every `periodMs` milliseconds, on absolute deadlines of the monotonic clock: a late tick does
// not shift the ones after it, so the schedule never drifts. On Linux each timer has a thread of its own; on
// Windows the system's multimedia timer service calls the functions of all timers from its one thread, so a
// slow function delays the other timers there. Ticks that fall behind run at once (on Windows: at the
// service's next calls), one after another, until the timer is back on time; when it is more than 100 ms (or
// one period, if longer) behind, the lost ticks are skipped, never run in a burst, and their number is logged
// when the timer stops. The first call comes one period after the start. Returns the timer id (never 0, never
// reused in the process), or 0 when the timer cannot be created (periodMs 0 included). A function that throws
// is logged and the timer keeps running. Calls of one timer never overlap; on Linux, timers of different ids
// run concurrently.
TK_UTILS_API unsigned int utils_startTimer(unsigned int periodMs, std::function<void()> fn);

// Stops the timer `timerId`. When it returns, the timer's function is not running and will never be called
// again; called from inside that very function, it does not wait for it to return, but no further call
// begins. Of two stops of one id only one acts; an id that is not running is logged and ignored. A function
// must not stop a timer whose own function is, at the same time, stopping the first timer (each stop would
// wait for the other). Unloading the library stops every timer still running and waits for functions under
// way to return (at process exit too, except on Windows, where the system has ended the other threads by
// then); a program whose timer functions use its own global objects stops its timers before those objects go
// away.
TK_UTILS_API void utils_stopTimer(unsigned int timerId);

// UTF-16 (one code unit per element) to UTF-8. Empty gives empty. Unpaired surrogates and elements above
// 0xFFFF throw std::range_error("bad conversion").
TK_UTILS_API std::string utils_utf16ToUtf8(const std::wstring& text);

// UTF-8 to UTF-16 (one code unit per element). Empty gives empty. No byte-order mark is read or written.
// Bytes that are not well-formed UTF-8 (overlong forms, encoded surrogates, code points above 0x10FFFF,
// cut-off sequences) throw std::range_error("bad conversion").
TK_UTILS_API std::wstring utils_utf8ToUtf16(const std::string& text);

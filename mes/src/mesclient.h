#pragma once
// tk_mes: client of the factory MES gateway on the local machine.
//
// A production-line program records a unit's test results and queries a unit, both keyed by its serial
// number. Every call POSTs a JSON body to "/data" with the content type "application/json", prints the
// exchange to standard output, hands the request and response bodies to the optional hooks and returns
// 0 on success or 1 on failure (the reason goes to the log, tag "mes"). Nothing is thrown out of the
// library.
//
// Gateway address: "127.0.0.1", TCP port 8854, plain HTTP. The environment variable TK_MES_GATEWAY
// ("host:port" or "host", an optional "http://" in front) replaces it; it is read once, when the first
// exchange of the process creates the HTTP client. A value that does not parse is logged and the default
// is used.
//
// Text rules: keys, values and serial numbers must be valid UTF-8. A call given text that is not valid
// UTF-8 logs "Invalid UTF-8 text:" and returns 1 without sending anything.
//
// Answer rules: an answer counts as success only with HTTP status 200 and a JSON object body whose
// "code" taken as an int is 1 (1, 1.0, 1.5 and true are; 0, 2 and false are not) and whose "msg" is a
// string. A "code" that is missing or neither a number nor a boolean, or a "msg" that is missing or not
// a string, is logged as "JSON parse error:" with the parser's message. A body whose arrays and objects
// nest deeper than 512 levels is refused the same way before it is parsed, and so is a body longer than
// 1 MiB, which is not read on (nor printed, nor handed to the hooks). No answer at all is logged as
// "Request failed", the client's reason on a line of its own; so is an answer whose status line is
// longer than 512 bytes or whose status and header lines together pass 16 KiB. Another status than 200
// is logged as "Request failed, status code:" with the status.
//
// mes_readParas succeeds on every successful answer. It fills `params` from the answer's member "params"
// when it has one of these forms:
//   - an object: one map entry per member;
//   - an array: its objects in order (later members win on equal keys); null elements add nothing;
//   - null: no entries.
// A string member is taken as it stands; any other member value is stored as its compact JSON text
// (e.g. 12, 1.5, true, null), and `params` is replaced by exactly these entries. Without a "params"
// member, or with one of another form (logged as a warning), `params` is left as passed; so it is on
// every failure.
//
// Threads: the library starts no thread. Calls may come from any thread; exchanges are serialised by
// the HTTP client. The hooks run on the calling thread inside the exchange. The hook setters may be
// called at any time from any thread; an exchange uses the hook set when it reaches that step, so a hook
// call already under way on another thread may still finish after the setter returned.
//
// Caller and library must share the compiler and the C++ runtime: standard library types cross the
// boundary.

#include <map>
#include <string>
#include <vector>

#if defined(_WIN32)
#define TK_MES_API __declspec(dllexport)
#else
#define TK_MES_API __attribute__((visibility("default")))
#endif

enum Mes_TestType : int {
    Mes_TestType_LHCS = 1,
    Mes_TestType_WZJDDWCS = 2,
};

// 0 passed; every non-zero value counts as not passed ("ng").
enum Mes_TestStatus : int {
    Mes_TestStatus_Ok = 0,
    Mes_TestStatus_Ng = 1,
};

// Receives the JSON text of a request or response body.
typedef void (*Mes_MessageCallback)(const std::string& message);

// Queries the unit `sn`; on success fills `params` as described above.
TK_MES_API int mes_readParas(const std::string& sn, Mes_TestType type,
                             std::map<std::string, std::string>& params);

// Records one set of test parameters of the unit `sn`.
TK_MES_API int mes_writeParas(const std::string& sn, Mes_TestType type,
                              const std::map<std::string, std::string>& params, Mes_TestStatus status);

// Records several sets of test parameters of the unit `sn`, in vector order.
TK_MES_API int mes_writeParas(const std::string& sn, Mes_TestType type,
                              const std::vector<std::map<std::string, std::string>>& params,
                              Mes_TestStatus status);

// Hook called with every request body that got an answer; null removes it. Always 0.
TK_MES_API int mes_setSendCallback(Mes_MessageCallback hook);

// Hook called with every response body; null removes it. Always 0.
TK_MES_API int mes_setReceiveCallback(Mes_MessageCallback hook);

#pragma once
// The gateway's answer bodies: the success check and the parameters of a query answer.
//
// A body is refused before it is parsed when its arrays and objects nest deeper than kMaxAnswerDepth:
// the parsed value is walked recursively (serialised, copied), and an answer nesting thousands of
// levels would exhaust the stack.

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace mesanswer {

constexpr int kMaxAnswerDepth = 512;

// Deepest nesting of arrays and objects in JSON text, counted in one pass without recursion; brackets
// inside strings do not count. Counting stops at the first level above `limit` (that level is returned).
int nestingDepth(std::string_view text, int limit);

enum class Verdict {
    Success,    // "code" is the integer 1 and "msg" a string
    Refused,    // a well-formed answer whose "code" is anything else
    Malformed,  // the body does not parse, nests too deep, or lacks "code" or "msg" of the right kind
};

// Checks an answer body of HTTP status 200. The parsed answer goes to `answer` (when it parsed); for
// Malformed, `error` holds the parser's message.
Verdict checkAnswer(const std::string& body, nlohmann::json& answer, std::string& error);

// The parameters of a query answer's member "params" (see mesclient.h); false with `error` when the
// member is missing or of another form.
bool paramsFromAnswer(const nlohmann::json& answer, std::map<std::string, std::string>& out,
                      std::string& error);

}  // namespace mesanswer

#pragma once
// The gateway's answer bodies: the success check and the parameters of a query answer.
//
// A body is refused before it is parsed when its arrays and objects nest deeper than kMaxAnswerDepth:
// the parsed value is walked recursively (serialised, copied), and an answer nesting thousands of
// levels would exhaust the stack.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace mesanswer {

constexpr int kMaxAnswerDepth = 512;

// Deepest nesting of arrays and objects in JSON text, counted in one pass without recursion; brackets
// inside strings do not count. Counting stops at the first level above `limit` (that level is returned).
int nestingDepth(std::string_view text, int limit);

enum class Verdict {
    Success,    // "code" is 1 taken as an int (1, 1.0, true) and "msg" a string
    Refused,    // a well-formed answer whose "code" is anything else
    Malformed,  // the body does not parse, nests too deep, or lacks "code" or "msg" of the right kind
};

// Checks an answer body of HTTP status 200. The parsed answer goes to `answer` (when it parsed); for
// Malformed, `error` holds the parser's message.
Verdict checkAnswer(const std::string& body, nlohmann::json& answer, std::string& error);

// "code" taken as an int, as a C++ conversion would: true is 1 and false 0, a fraction is cut off (1.9
// is 1). Nothing for a number beyond int (NaN included) or a value of another kind.
std::optional<int> codeAsInt(const nlohmann::json& code);

// The parameters of a query answer's member "params" (see mesclient.h) into `out`. False, with `out`
// untouched, when the answer has no such member (`error` empty) or one of another form (`error` says
// what is wrong with it).
bool paramsFromAnswer(const nlohmann::json& answer, std::map<std::string, std::string>& out,
                      std::string& error);

}  // namespace mesanswer

#include "mesanswer.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace mesanswer {

using json = nlohmann::json;

int nestingDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > deepest) {
                    deepest = depth;
                    if (deepest > limit) return deepest;
                }
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return deepest;
}

std::optional<int> codeAsInt(const json& code) {
    if (code.is_boolean()) return code.get<bool>() ? 1 : 0;
    if (code.is_number_unsigned()) {
        const auto v = code.get<std::uint64_t>();
        return v <= std::uint64_t(std::numeric_limits<int>::max()) ? std::optional<int>(int(v))
                                                                   : std::nullopt;
    }
    if (code.is_number_integer()) {
        const auto v = code.get<std::int64_t>();
        return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()
                   ? std::optional<int>(int(v))
                   : std::nullopt;
    }
    if (code.is_number_float()) {
        // As a C++ conversion to int: the fraction is cut off; NaN and numbers beyond int are no int.
        const double v = std::trunc(code.get<double>());
        return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()
                   ? std::optional<int>(int(v))
                   : std::nullopt;
    }
    return std::nullopt;
}

Verdict checkAnswer(const std::string& body, json& answer, std::string& error) {
    if (nestingDepth(body, kMaxAnswerDepth) > kMaxAnswerDepth) {
        error =
            "the answer nests arrays and objects deeper than " + std::to_string(kMaxAnswerDepth) + " levels";
        return Verdict::Malformed;
    }
    try {
        answer = json::parse(body);
        const json& code = answer.at("code");
        if (!code.is_number() && !code.is_boolean()) (void)code.get<int>();  // throws the parser's type error
        (void)answer.at("msg").get<std::string>();
        return codeAsInt(code) == 1 ? Verdict::Success : Verdict::Refused;
    } catch (const json::exception& e) {
        error = e.what();
        return Verdict::Malformed;
    }
}

namespace {

// Adds the members of one answer object to `out` (string members as they stand, others as JSON text).
void addAnswerObject(const json& obj, std::map<std::string, std::string>& out) {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        out[it.key()] = it.value().is_string()
                            ? it.value().get<std::string>()
                            : it.value().dump(-1, ' ', false, json::error_handler_t::replace);
    }
}

}  // namespace

bool paramsFromAnswer(const json& answer, std::map<std::string, std::string>& out, std::string& error) {
    error.clear();
    auto it = answer.find("params");
    if (it == answer.end()) return false;
    std::map<std::string, std::string> filled;
    const json& p = *it;
    if (p.is_object()) {
        addAnswerObject(p, filled);
    } else if (p.is_array()) {
        for (const json& element : p) {
            if (element.is_null()) continue;
            if (!element.is_object()) {
                error = "member 'params' holds an element that is not an object";
                return false;
            }
            addAnswerObject(element, filled);
        }
    } else if (!p.is_null()) {
        error = "member 'params' is neither an object, an array nor null";
        return false;
    }
    out.swap(filled);
    return true;
}

}  // namespace mesanswer

#pragma once
// Strict UTF-8 <-> UTF-16 conversion, one UTF-16 code unit per wchar_t element on every platform.
// Malformed input throws std::range_error("bad conversion").

#include <string>

namespace utf16codec {

std::wstring fromUtf8(const std::string& text);
std::string toUtf8(const std::wstring& text);

}  // namespace utf16codec

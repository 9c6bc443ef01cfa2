#pragma once
// Builds the object dictionary from EDS text: objects, their sub-entries, CompactSubObj arrays.

#include <cstddef>
#include <string>

#include "EdsDictionary.h"

namespace tk_eds {

class EdsParser {
public:
    // Parses `size` bytes into `out` (which must be empty). Returns EDS_OK, or an EDS_ERR_* code with
    // `error` saying what and where. Problems it can step over are logged (tag "eds"), the first few of
    // each level, then one record with the count of the rest.
    int parse(const char* data, size_t size, EdsDictionary& out, std::string& error);
};

}  // namespace tk_eds

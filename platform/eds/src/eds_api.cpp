// The C entry points over the one process-wide dictionary.

#include <memory>
#include <mutex>
#include <string>

#include "EdsDictionary.h"
#include "EdsNumber.h"
#include "EdsParser.h"
#include "eds/eds.h"
#include "tk_log/LOG_Helper.h"

namespace {

std::mutex g_lock;                                    // guards g_dictionary
std::unique_ptr<tk_eds::EdsDictionary> g_dictionary;  // null while nothing is loaded

#define EDS_FAIL(code, text)                                      \
    do {                                                          \
        LOG_Helper("eds", 4, __FILE__, __LINE__).getSS() << text; \
        return code;                                              \
    } while (0)

}  // namespace

extern "C" {

int eds_initDLLFromBuffer(const char* buffer, int32_t length) {
    if (buffer == nullptr) EDS_FAIL(EDS_ERR_ARGUMENT, "eds_initDLLFromBuffer: no buffer");
    if (length <= 0 || length > EDS_MAX_TEXT_SIZE)
        EDS_FAIL(EDS_ERR_ARGUMENT,
                 "eds_initDLLFromBuffer: length " << length << " outside 1.." << EDS_MAX_TEXT_SIZE);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_dictionary)
            EDS_FAIL(EDS_ERR_ALREADY_LOADED, "eds_initDLLFromBuffer: a dictionary is already loaded");
    }
    // Parsed without the lock held; only the hand-over is locked.
    auto dictionary = std::make_unique<tk_eds::EdsDictionary>();
    std::string error;
    int rc = tk_eds::EdsParser().parse(buffer, static_cast<size_t>(length), *dictionary, error);
    if (rc != EDS_OK) EDS_FAIL(rc, "eds file cannot be read: " << error);
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_dictionary)
        EDS_FAIL(EDS_ERR_ALREADY_LOADED, "eds_initDLLFromBuffer: a dictionary is already loaded");
    size_t count = dictionary->size();
    g_dictionary = std::move(dictionary);
    LOG_Helper("eds", 2, __FILE__, __LINE__).getSS() << "eds file loaded: " << count << " objects";
    return EDS_OK;
}

int eds_objectIndexSize(uint32_t* count) {
    if (count == nullptr) EDS_FAIL(EDS_ERR_ARGUMENT, "eds_objectIndexSize: no count");
    std::lock_guard<std::mutex> lock(g_lock);
    *count = g_dictionary ? static_cast<uint32_t>(g_dictionary->size()) : 0;
    if (!g_dictionary) EDS_FAIL(EDS_ERR_NOT_LOADED, "eds_objectIndexSize: no eds file loaded");
    return EDS_OK;
}

int eds_object(uint32_t position, EdsObject* record) {
    if (record == nullptr) EDS_FAIL(EDS_ERR_ARGUMENT, "eds_object: no record");
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_dictionary) EDS_FAIL(EDS_ERR_NOT_LOADED, "eds_object: no eds file loaded");
    if (position >= g_dictionary->size())
        EDS_FAIL(EDS_ERR_RANGE,
                 "eds_object: position " << position << " past the " << g_dictionary->size() << " objects");
    g_dictionary->fill(position, *record);
    return EDS_OK;
}

int eds_findObject(uint32_t index, uint32_t* position) {
    if (position == nullptr) EDS_FAIL(EDS_ERR_ARGUMENT, "eds_findObject: no position");
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_dictionary) EDS_FAIL(EDS_ERR_NOT_LOADED, "eds_findObject: no eds file loaded");
    size_t found = 0;
    if (!g_dictionary->find(index, found))
        EDS_FAIL(EDS_ERR_RANGE, "eds_findObject: object 0x" << std::hex << index << " not described");
    *position = static_cast<uint32_t>(found);
    return EDS_OK;
}

int eds_freeDLL(void) {
    std::unique_ptr<tk_eds::EdsDictionary> old;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        old = std::move(g_dictionary);
    }
    return EDS_OK;  // `old` is destroyed here, outside the lock
}

int eds_evaluateValue(const char* text, uint32_t nodeId, uint64_t* value) {
    if (text == nullptr || value == nullptr) return EDS_ERR_ARGUMENT;
    if (nodeId < 1 || nodeId > 127) return EDS_ERR_ARGUMENT;
    switch (tk_eds::evaluateInteger(text, nodeId, *value)) {
        case tk_eds::NumberStatus::Ok:
            return EDS_OK;
        case tk_eds::NumberStatus::Range:
            return EDS_ERR_RANGE;
        case tk_eds::NumberStatus::Format:
            break;
    }
    return EDS_ERR_FORMAT;
}

}  // extern "C"

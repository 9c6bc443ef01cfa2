// The C API: NMT commands, node guarding and the scanner's request and query.

#include "ApiCall.h"
#include "Log.h"

using namespace veltrona;

extern "C" int veltrona_setNodeState(uint8_t D, uint8_t N, uint8_t command) {
    const char* fn = "veltrona_setNodeState";
    const int rc = checkUpTo(fn, "node id", N, 127);
    if (rc != VELTRONA_OK) return rc;
    if (command != VELTRONA_NMT_START && command != VELTRONA_NMT_STOP &&
        command != VELTRONA_NMT_ENTER_PRE_OPERATIONAL && command != VELTRONA_NMT_RESET_NODE &&
        command != VELTRONA_NMT_RESET_COMMUNICATION)
        return badArgument(fn, "unknown NMT command " + std::to_string(command));
    return onDevice(fn, D, [&](Device& dev) {
        const int rc = dev.nmtCommand(N, command);
        if (rc != VELTRONA_OK)
            VLOG(4) << fn << ": NMT command " << int(command) << " not sent (" << rc << ")";
        return rc;
    });
}

extern "C" int veltrona_getNodeState(uint8_t D, uint8_t N, veltrona_NodeState* out, uint32_t T) {
    const char* fn = "veltrona_getNodeState";
    const int rc = checkPointer(fn, out, "state");
    if (rc != VELTRONA_OK) return rc;
    return onNode(fn, D, N, T, [&](Device& dev) {
        DeviceRegistry::instance().noteRequested(D, N);
        uint8_t state = VELTRONA_NODE_UNKNOWN;
        const int rc = dev.guard(N, T, state);
        if (rc != VELTRONA_OK) {
            VLOG(4) << fn << ": node " << int(N) << " did not answer node guarding (" << rc << ")";
            return rc;
        }
        *out = static_cast<veltrona_NodeState>(state);
        return int(VELTRONA_OK);
    });
}

int _veltrona_requestNodeState(uint8_t D, uint8_t N) {
    const char* fn = "_veltrona_requestNodeState";
    const int rc = checkUpTo(fn, "node id", N, 127);
    if (rc != VELTRONA_OK) return rc;
    return onDevice(fn, D, [&](Device& dev) {
        DeviceRegistry::instance().noteRequested(D, N);
        const int rc = dev.requestState(N);
        if (rc != VELTRONA_OK)
            VLOG(4) << fn << ": guarding request to node " << int(N) << " not sent (" << rc << ")";
        return rc;
    });
}

int _veltrona_queryNodeState(uint8_t D, uint8_t N, veltrona_NodeState* out) {
    return recordedFor("_veltrona_queryNodeState", D, N, out,
                       [&](Device& dev) { return static_cast<veltrona_NodeState>(dev.recordedState(N)); });
}

int _veltrona_queryNodeState(uint8_t N, veltrona_NodeState* out) {
    const char* fn = "_veltrona_queryNodeState";
    int rc = checkPointer(fn, out, "out");
    if (rc == VELTRONA_OK) rc = checkNode(fn, N);
    if (rc != VELTRONA_OK) return rc;
    uint8_t D = 0;
    if (!DeviceRegistry::instance().deviceForNode(N, D)) {
        VLOG(4) << fn << ": no device is open";
        return VELTRONA_ERR_NOT_INITIALISED;
    }
    return _veltrona_queryNodeState(D, N, out);
}

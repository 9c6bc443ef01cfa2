#pragma once
// The drive's SDO server: expedited and segmented upload and download (CiA 301), one transfer at a time.
// It sees only the eight data bytes of each request and answers with the eight bytes of a response; the
// object accesses themselves go to the handler, which checks access rights, lengths and ranges.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace simdrive {

class SdoServer {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        // 0 and the value's bytes, or an abort code.
        virtual uint32_t sdoRead(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) = 0;
        // 0 when the value was accepted, or an abort code. `total` is the size announced by the client
        // (0 when not announced) and is checked before the data arrives for segmented transfers.
        virtual uint32_t sdoCheckSize(uint16_t index, uint8_t sub, size_t total, bool forWrite) = 0;
        virtual uint32_t sdoWrite(uint16_t index, uint8_t sub, const uint8_t* data, size_t len) = 0;
    };

    // A segmented transfer that sees no request for this long is aborted with 0x05040000.
    static constexpr uint64_t kTimeoutUs = 1000000;

    // Handles one request; returns true with `resp` filled when a response is due (always 8 bytes).
    bool onRequest(const uint8_t* req, uint8_t dlc, uint64_t nowUs, Handler& h, uint8_t resp[8]);
    // Aborts a segmented transfer that timed out; true with `resp` filled when an abort is due.
    bool onTick(uint64_t nowUs, uint8_t resp[8]);
    // Forgets any transfer in progress (NMT reset).
    void reset();

    static void makeAbort(uint16_t index, uint8_t sub, uint32_t code, uint8_t resp[8]);

private:
    enum class Mode { Idle, Upload, Download };

    bool initiateDownload(const uint8_t* req, Handler& h, uint8_t resp[8]);
    bool downloadSegment(const uint8_t* req, Handler& h, uint8_t resp[8]);
    bool initiateUpload(const uint8_t* req, Handler& h, uint8_t resp[8]);
    bool uploadSegment(const uint8_t* req, uint8_t resp[8]);
    // A segmented transfer of index/sub starts.
    void begin(Mode mode, uint16_t index, uint8_t sub);
    // A segment request for the transfer in progress (`mode`) with the toggle bit expected; otherwise
    // false with the abort in `resp` and the transfer ended.
    bool segmentFits(Mode mode, const uint8_t* req, uint8_t resp[8]);
    // Ends the transfer with an abort of index/sub; true (a response is due).
    bool abortTransfer(uint16_t index, uint8_t sub, uint32_t code, uint8_t resp[8]);
    Mode m_mode = Mode::Idle;
    uint16_t m_index = 0;
    uint8_t m_sub = 0;
    uint8_t m_toggle = 0;
    size_t m_offset = 0;
    size_t m_total = 0;
    uint64_t m_lastUs = 0;
    std::vector<uint8_t> m_buffer;
};

}  // namespace simdrive

#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "VeltraxCTL.h"
#include "VeltraxControlPrivate"

namespace vxctl {

// Request IDs of replies run 1..239; ID 0 is a request nobody waits for.
inline constexpr uint8_t kFirstRequestId = 1;
inline constexpr uint8_t kLastRequestId = 239;

// Device data types beyond the public ones that carry 4- and 8-byte values.
inline constexpr VX_CTL_DataType kDataTypeOther32 = 0x10;
inline constexpr VX_CTL_DataType kDataTypeOther64 = 0x11;

// The values of a property value (0x82) or property array (0x83) reply:
// `count` values of `dataType`, or `count` zero-terminated strings laid one
// after the other (`size` bytes up to and including the last zero byte).
struct ValueReply {
    uint8_t requestId = 0;
    VX_CTL_DataType dataType = 0;
    uint16_t count = 0;
    const uint8_t* values = nullptr;
    size_t size = 0;
};

// A system-ready frame (0xF0 with a status, 0xF1 without); `lengthOk` false
// when its length was not the one its type has. Whether it is awaited is
// the receiver's to judge.
struct SystemReady {
    bool lengthOk = false;
    uint16_t status = 0;
};

// What a device does with the frames it receives. Called one frame at a
// time: on the I/O library's reader thread, or on the device's worker for
// frames a quiet line let out of a false head.
class FrameHandlers {
public:
    virtual ~FrameHandlers() = default;
    // A protocol error found while receiving (damaged, short or malformed
    // frame, request ID outside 1..239).
    virtual void protocolError(VX_CTL_Result result) = 0;
    // A request ID in 1..239 completes with `result`: the controller's own
    // result from a completion, or VX_CTL_INVALID_PACKET for a value reply
    // that could not be read. Whether such a request is pending is the
    // handler's to check.
    virtual void completion(uint8_t requestId, VX_CTL_Result result) = 0;
    virtual void valueReply(const ValueReply& reply) = 0;
    virtual void event(uint8_t index, uint16_t type, int32_t parameter) = 0;
    virtual void streamFlowStatus(uint32_t first, uint32_t second) = 0;
    virtual void versionReply(const std::array<uint32_t, 4>& words) = 0;
    virtual void handshakeReply(uint16_t status) = 0;
    virtual void systemReady(const SystemReady& ready) = 0;
};

// Checks one whole frame and hands it to the handler of its start byte and
// type. Frames of other start bytes or types are dropped without a report.
// With `crc` false the frame ends after its padding.
void dispatchFrame(const uint8_t* frame, size_t size, bool crc, FrameHandlers& handlers);

// Cuts the byte stream of one device into frames, checks their CRC and
// dispatches them. Chunks may end anywhere: inside a header, inside a
// frame, or after several frames. A frame still arriving, whole so far, is
// never searched for frames: a reply's payload may hold bytes that read as
// one. A header read inside another frame (the tail of an answer left on
// the line, a byte lost) may give a plausible length that takes in the
// frames after it; such a false head is given up when its length is
// impossible, when its CRC fails once its bytes are in, or when the line
// went quiet with it unfinished and its bytes after a start byte are whole
// frames with a good CRC up to the last byte received. The bytes are then
// looked at again from a start byte after the head's first, so stray bytes
// lose no later frame.
//
// No clock and no thread: the caller passes the time a chunk arrived and
// asks for the quiet check when quietDue() has passed.
//
// Each chunk carries a mark from its caller (the sends its device had begun
// when the chunk was read); a frame is handed on with the mark of the chunk
// that brought its first byte (frameMark), even when a false head held it:
// no reply begins before its request went out.
class FrameReceiver {
public:
    using Clock = std::chrono::steady_clock;

    // `crc` null: frames carry no CRC. Otherwise it outlives the receiver.
    // `quiet`: how long the line stays silent inside a frame before it
    // counts as quiet; none: never.
    explicit FrameReceiver(const Crc32* crc, std::optional<Clock::duration> quiet = std::nullopt);

    void receive(const uint8_t* data, size_t size, Clock::time_point now, FrameHandlers& handlers,
                 uint64_t mark = 0);
    // The mark of the frame being handed to a handler.
    uint64_t frameMark() const { return frameMark_; }
    // When the unfinished frame counts as quiet, unless it was looked at
    // since its last byte; none without one.
    std::optional<Clock::time_point> quietDue() const;
    // The line has said nothing since the last chunk until `now`: an
    // unfinished frame quiet by then that holds whole frames up to its end
    // is dropped as a false head, and those frames dispatched.
    void quiet(Clock::time_point now, FrameHandlers& handlers);
    // After a device reset the controller may send one zero byte before its
    // ready frame: the first byte examined next is dropped when it is zero.
    // Callable from any thread.
    void dropOneZeroByte() { dropZero_.store(true); }
    // Forgets a partly received frame before a new connection starts, and
    // takes the new line's quiet time.
    void reset(std::optional<Clock::duration> quiet) {
        buffer_.clear();
        marks_.clear();
        resyncing_ = false;
        lookedAt_ = false;
        quiet_ = quiet;
        dropZero_.store(false);
    }

private:
    // Where the marks of held bytes change: from `at` on, `mark`.
    struct MarkRun {
        size_t at;
        uint64_t mark;
    };
    using MarkRuns = std::vector<MarkRun>;

    // Bytes of one mark (`runs` null), or of the marks `runs` gives them.
    void consume(const uint8_t* data, size_t size, FrameHandlers& handlers, const MarkRuns* runs);
    void hold(const uint8_t* data, size_t from, size_t count, const MarkRuns* runs);
    // Reports a header with an impossible length (once until a plausible
    // header follows) and looks for the next start byte after its first byte.
    void resync(FrameHandlers& handlers);
    void frameComplete(FrameHandlers& handlers);
    // The first offset after the head's first byte from which whole frames
    // with a good CRC run to the end of the bytes held; 0 if none.
    size_t framesToTheEnd() const;
    // Reports the head as no frame and reads its bytes again from `from`.
    void dropHead(FrameHandlers& handlers, size_t from = 1);
    // Clears the head and reads its bytes from `from` on in resync mode.
    void lookFrom(size_t from, FrameHandlers& handlers);

    const Crc32* crc_;
    std::optional<Clock::duration> quiet_;
    std::vector<uint8_t> buffer_;
    MarkRuns marks_;
    uint64_t chunkMark_ = 0;
    uint64_t frameMark_ = 0;
    // Skipping bytes after a report, until a plausible header is found.
    bool resyncing_ = false;
    Clock::time_point lastByte_;
    // The unfinished frame was looked at once the line went quiet.
    bool lookedAt_ = false;
    std::atomic<bool> dropZero_{false};
};

}  // namespace vxctl

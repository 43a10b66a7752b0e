#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "device/PortRecord.h"

namespace vxctl {

// What the controller at the far end of a serial or USB line has taken of
// the frames sent to it: a line given up inside a frame leaves the
// controller holding that frame's head, and it reads every later byte as
// that frame's rest until the frame's length is complete. Each send on the
// port first completes such a frame, so that the frames after it arrive
// whole at any offset of the cut, for a controller that finds frames by
// their length and for one that looks for a start byte: the header bytes
// the controller still owes are the frame's own (they give its length),
// the rest zeros, so that its CRC fails and it is dropped, never run.
//
// No clock, no I/O: the device counts each send here, with what the I/O
// library says reached the line.
class LineStream {
public:
    // The bytes the frame the controller holds the head of still owes;
    // empty at a frame boundary.
    std::vector<uint8_t> owed() const;
    // A send of `size` bytes: `owedPrefix` bytes of owed(), then whole
    // frames. The line took `written` of them; it then discarded the last
    // `discarded` bytes it held (which may reach into earlier sends).
    void sent(const uint8_t* bytes, size_t size, size_t owedPrefix, size_t written, size_t discarded);
    // Bytes the controller has taken, as far as the library knows.
    uint64_t position() const { return position_; }

private:
    struct Frame {
        uint64_t start = 0;
        size_t size = 0;
        uint8_t header[3] = {};
    };
    // The frame `position_` falls inside of, if any.
    const Frame* cutFrame() const;

    uint64_t position_ = 0;
    // Frames sent lately, oldest first: a discard may reach back into them.
    std::deque<Frame> frames_;
};

// The line streams of the ports this process has used, for its life: a
// device closed and opened again, or another device on the same port,
// completes the frame the last one's give-up cut.
class LineStreams {
public:
    // One port's stream and the lock that its sends hold, so that they are
    // counted in the order the line takes them.
    struct Port {
        std::mutex sending;
        LineStream stream;  // under `sending`
        // The size of stream.owed(), for a reader that must not wait for a send.
        std::atomic<size_t> owed{0};
        // What the port's closed devices left for its next open, and
        // whether a device has it open.
        std::mutex recordMutex;
        PortRecord record;   // under recordMutex
        bool inUse = false;  // under recordMutex
    };
    static std::shared_ptr<Port> port(const std::string& locator);
    // Forgets every port, as a new process would know none: for test
    // programs whose tests reuse pseudo-terminal numbers.
    static void forgetAll();

private:
    static std::mutex& mutex();
    static std::map<std::string, std::shared_ptr<Port>>& ports();
};

}  // namespace vxctl

#include "device/LineStream.h"

#include <algorithm>
#include <map>

namespace vxctl {

namespace {

constexpr size_t kHeaderBytes = 3;
// How far back a discard may reach: a serial port's kernel queue and more.
constexpr uint64_t kKeptBytes = 1 << 20;

}  // namespace

const LineStream::Frame* LineStream::cutFrame() const {
    for (auto frame = frames_.rbegin(); frame != frames_.rend(); ++frame) {
        if (frame->start >= position_) continue;
        return position_ < frame->start + frame->size ? &*frame : nullptr;
    }
    return nullptr;
}

std::vector<uint8_t> LineStream::owed() const {
    const Frame* frame = cutFrame();
    if (!frame) return {};
    const size_t held = static_cast<size_t>(position_ - frame->start);
    std::vector<uint8_t> bytes(frame->size - held, 0);
    for (size_t at = held; at < kHeaderBytes; ++at) bytes[at - held] = frame->header[at];
    return bytes;
}

void LineStream::sent(const uint8_t* bytes, size_t size, size_t owedPrefix, size_t written, size_t discarded) {
    const uint64_t begin = position_;
    for (size_t at = owedPrefix; at + kHeaderBytes <= size;) {
        Frame frame;
        frame.start = begin + at;
        frame.size = kHeaderBytes + (bytes[at + 1] | (bytes[at + 2] << 8));
        for (size_t i = 0; i < kHeaderBytes; ++i) frame.header[i] = bytes[at + i];
        frames_.push_back(frame);
        at += frame.size;
    }
    const uint64_t end = begin + std::min(written, size);
    const uint64_t oldest = frames_.empty() ? end : std::min(end, frames_.front().start);
    position_ = end - std::min<uint64_t>(discarded, end - oldest);
    // What never reached the line is gone; what lies far behind no discard reaches.
    while (!frames_.empty() && frames_.back().start >= position_) frames_.pop_back();
    while (!frames_.empty() && frames_.front().start + frames_.front().size + kKeptBytes < position_)
        frames_.pop_front();
}

std::mutex& LineStreams::mutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, std::shared_ptr<LineStreams::Port>>& LineStreams::ports() {
    static std::map<std::string, std::shared_ptr<Port>> ports;
    return ports;
}

std::shared_ptr<LineStreams::Port> LineStreams::port(const std::string& locator) {
    std::lock_guard<std::mutex> lock(mutex());
    std::shared_ptr<Port>& port = ports()[locator];
    if (!port) port = std::make_shared<Port>();
    return port;
}

void LineStreams::forgetAll() {
    std::lock_guard<std::mutex> lock(mutex());
    ports().clear();
}

}  // namespace vxctl

#include "sim/Gen2Frame.h"

#include <algorithm>

namespace vxsim::gen2 {

namespace {

constexpr size_t kHeaderBytes = 3;
constexpr size_t kCrcBytes = 4;
constexpr size_t kMinLength = 1 + kCrcBytes;

bool isStartByte(uint8_t byte) { return byte == kCommandStart || byte == kSystemStart; }

}  // namespace

uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

size_t paddingAfter(size_t typeAndPayload) { return (4 - (typeAndPayload - 1) % 4) % 4; }

Bytes encodeFrame(uint8_t start, uint8_t type, const Bytes& payload) {
    const size_t body = 1 + payload.size() + paddingAfter(1 + payload.size());
    const size_t length = body + kCrcBytes;
    Bytes frame{start, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), type};
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.resize(kHeaderBytes + body, 0);
    Fields crc;
    crc.u32(crc32(frame.data(), frame.size()));
    frame.insert(frame.end(), crc.bytes().begin(), crc.bytes().end());
    return frame;
}

Fields& Fields::u8(uint64_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    return *this;
}
Fields& Fields::u16(uint64_t v) { return u8(v).u8(v >> 8); }
Fields& Fields::u32(uint64_t v) { return u16(v).u16(v >> 16); }
Fields& Fields::u64(uint64_t v) { return u32(v).u32(v >> 32); }
Fields& Fields::text(const std::string& characters) {
    bytes_.insert(bytes_.end(), characters.begin(), characters.end());
    return u8(0);
}

std::vector<FrameParser::Item> FrameParser::feed(const uint8_t* data, size_t size) {
    pending_.insert(pending_.end(), data, data + size);
    return sync_ == FrameSync::Length ? byLength() : byStartByte();
}

namespace {

// What the CRC-32 of a whole frame, its stored CRC included, comes to.
constexpr uint32_t kCrcResidue = 0x2144DF1C;

Frame frameOf(Bytes bytes) {
    Frame frame;
    frame.start = bytes[0];
    frame.type = bytes.size() > kHeaderBytes ? bytes[kHeaderBytes] : 0;
    if (bytes.size() >= kHeaderBytes + 1 + kCrcBytes)
        frame.body.assign(bytes.begin() + kHeaderBytes + 1, bytes.end() - kCrcBytes);
    frame.bytes = std::move(bytes);
    return frame;
}

}  // namespace

std::vector<FrameParser::Item> FrameParser::byLength() {
    std::vector<Item> items;
    size_t at = 0;
    while (pending_.size() - at >= kHeaderBytes) {
        const size_t length = pending_[at + 1] | (pending_[at + 2] << 8);
        const size_t total = kHeaderBytes + length;
        if (pending_.size() - at < total) break;
        Bytes bytes(pending_.begin() + static_cast<ptrdiff_t>(at),
                    pending_.begin() + static_cast<ptrdiff_t>(at + total));
        at += total;
        if (crc32(bytes.data(), bytes.size()) != kCrcResidue) {
            items.push_back({std::nullopt, Rejected{std::move(bytes), "bad CRC"}});
        } else if (!isStartByte(bytes[0])) {
            items.push_back({std::nullopt, Rejected{std::move(bytes), "unknown start byte"}});
        } else {
            items.push_back({frameOf(std::move(bytes)), std::nullopt});
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(at));
    return items;
}

std::vector<FrameParser::Item> FrameParser::byStartByte() {
    std::vector<Item> items;
    auto reject = [&](size_t count, std::string reason) {
        items.push_back({std::nullopt, Rejected{Bytes(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(count)),
                                                std::move(reason)}});
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(count));
    };
    while (!pending_.empty()) {
        if (!isStartByte(pending_[0])) {
            const auto next = std::find_if(pending_.begin(), pending_.end(), isStartByte);
            reject(static_cast<size_t>(next - pending_.begin()), "no start byte");
            continue;
        }
        if (pending_.size() < kHeaderBytes) break;
        const size_t length = pending_[1] | (pending_[2] << 8);
        if (length < kMinLength || length > kMaxLength || (length + kHeaderBytes) % 4 != 0) {
            reject(kHeaderBytes, "impossible length " + std::to_string(length));
            continue;
        }
        const size_t total = kHeaderBytes + length;
        if (pending_.size() < total) break;
        Bytes bytes(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(total));
        if (crc32(bytes.data(), total) != kCrcResidue) {
            reject(total, "bad CRC");
            continue;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(total));
        items.push_back({frameOf(std::move(bytes)), std::nullopt});
    }
    return items;
}

}  // namespace vxsim::gen2

#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/UniqueFd.h"

namespace vxplatform {

enum class TcpConnectStatus {
    Connected,
    HostNotFound,    // the resolver knows no such name (or cannot say now)
    ResolverFailed,  // the resolver failed otherwise
    Unreachable,     // no address of the host took the connection in time
    Aborted,         // the abort descriptor turned readable first
};

struct TcpConnectResult {
    TcpConnectStatus status = TcpConnectStatus::Unreachable;
    UniqueFd fd;  // when connected: non-blocking, TCP_NODELAY set
};

// Connects over IPv4 to the first address of `host` (a name or a dotted
// address) that answers; each address gets up to `timeout` (a negative one
// waits without limit).
TcpConnectResult connectTcp(const std::string& host, uint16_t port, std::chrono::milliseconds timeout);

// What else ends a connect under way: a descriptor that turns readable (an
// eventfd its owner sets to give up; -1: none), and a time by which every
// address together has had its turn. Name resolution is not cut short.
struct TcpConnectStop {
    int abortFd = -1;
    std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max();
};
TcpConnectResult connectTcp(const std::string& host, uint16_t port, std::chrono::milliseconds timeout,
                            const TcpConnectStop& stop);

}  // namespace vxplatform

#include "platform/TcpConnect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

namespace vxplatform {

namespace {

bool resolverSaysNotFound(int rc) {
    switch (rc) {
        case EAI_NONAME:
        case EAI_AGAIN:
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
#endif
            return true;
        default:
            return false;
    }
}

enum class Outcome { Connected, Failed, Aborted };

// A non-blocking connect finished within `timeout` and before `stop` ended
// it, successfully.
Outcome connectWithin(int fd, const addrinfo& address, std::chrono::milliseconds timeout,
                      const TcpConnectStop& stop) {
    using Clock = std::chrono::steady_clock;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return Outcome::Connected;
    if (errno != EINPROGRESS) return Outcome::Failed;
    const Clock::time_point start = Clock::now();
    Clock::time_point until = stop.until;
    if (timeout.count() >= 0 && timeout < until - start) until = start + timeout;
    for (;;) {
        int ms = -1;
        if (until != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
            ms = left.count() < 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), INT_MAX));
        }
        pollfd fds[2] = {{fd, POLLOUT, 0}, {stop.abortFd, POLLIN, 0}};
        const int n = ::poll(fds, stop.abortFd >= 0 ? 2 : 1, ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Outcome::Failed;
        }
        if (fds[1].revents & POLLIN) return Outcome::Aborted;
        if (fds[0].revents) break;
        if (n == 0) return Outcome::Failed;
    }
    // A refused connect also polls writable; only SO_ERROR tells.
    int error = -1;
    socklen_t size = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 ? Outcome::Connected
                                                                                     : Outcome::Failed;
}

}  // namespace

TcpConnectResult connectTcp(const std::string& host, uint16_t port, std::chrono::milliseconds timeout) {
    return connectTcp(host, port, timeout, TcpConnectStop{});
}

TcpConnectResult connectTcp(const std::string& host, uint16_t port, std::chrono::milliseconds timeout,
                            const TcpConnectStop& stop) {
    TcpConnectResult result;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        result.status = resolverSaysNotFound(rc) ? TcpConnectStatus::HostNotFound : TcpConnectStatus::ResolverFailed;
        return result;
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);

    for (addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_socktype != SOCK_STREAM || ai->ai_protocol != IPPROTO_TCP)
            continue;
        UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
        if (!fd.valid()) break;
        const Outcome outcome = connectWithin(fd.get(), *ai, timeout, stop);
        if (outcome == Outcome::Aborted) {
            result.status = TcpConnectStatus::Aborted;
            return result;
        }
        if (outcome == Outcome::Failed) {
            if (std::chrono::steady_clock::now() >= stop.until) return result;
            continue;
        }
        int one = 1;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        result.status = TcpConnectStatus::Connected;
        result.fd = std::move(fd);
        return result;
    }
    return result;
}

}  // namespace vxplatform

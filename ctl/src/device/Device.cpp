#include "device/Device.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <system_error>
#include <utility>

#include "event/EventText.h"
#include "log/Log.h"
#include "devicelog/DeviceLogging.h"
#include "platform/SerialPortPath.h"
#include "platform/Spin.h"
#include "platform/WriteProgress.h"
#include "VeltraxIOInternal.h"

namespace vxctl {

namespace {

// The USB adapters a second-generation controller sits behind.
constexpr const char* kUsbProductNames[] = {"Veltrax QMX2", "Veltrax WEM Eval Board",
                                            "Veltrax ZBU FB"};
constexpr const char* kNetworkInterfaces = "network:all";
constexpr int kNetworkPort = 55550;
constexpr const char* kDeviceResetOption = "device-reset";

constexpr std::array<uint32_t, 4> kProtocolVersion = {0, 0, 0, 1};
constexpr const char* kDiscardedReadyLine = "VX_CTL Info: Discarded System Ready Packet";
constexpr const char* kQueueFullLine = "Event Queue full, dropping oldest event";
constexpr uint32_t kWaitForever = 0xFFFFFFFF;
constexpr int32_t kWarningLevel = 2;
constexpr int32_t kEventLineLevel = 3;
constexpr VX_CTL_EventType kGroupTriggered = 0x8010;
constexpr VX_CTL_EventType kStreamFinished = 0x8000;
constexpr const char* kEventLinePrefix = "Event Packet: ";
constexpr const char* kDeviceLoggingFailedLine = "Enabling device logging failed.";
constexpr const char* kFlushTimeoutLine = "Device log buffer read timeout";
constexpr std::chrono::milliseconds kDeviceLogFlushLimit{500};
// How long a busy mutex is tried before sleeping on it.
constexpr std::chrono::microseconds kLockSpin{10};
constexpr const char* kBaudrateOption = "baudrate";

// What a refused VX_IO_Open means to the caller; any other refusal is
// VX_CTL_INITIALIZATION_FAILED.
struct OpenRefusal {
    VX_IO_Result io;
    VX_CTL_Result result;
};

constexpr OpenRefusal kOpenRefusals[] = {
    {VX_IO_INVALID_LOCATOR, VX_CTL_INVALID_LOCATOR},
    {VX_IO_DEVICE_NOT_FOUND, VX_CTL_DEVICE_NOT_FOUND},
    {VX_IO_INVALID_OPTION, VX_CTL_INVALID_PARAMETER},
};

VX_CTL_Result openRefusal(VX_IO_Result io) {
    for (const OpenRefusal& refusal : kOpenRefusals)
        if (refusal.io == io) return refusal.result;
    return VX_CTL_INITIALIZATION_FAILED;
}

// The rate a serial line was opened at, from its option text; 0 when none.
uint32_t baudRateOf(const std::string& options) {
    size_t at = 0;
    while (at < options.size()) {
        const size_t end = std::min(options.find('\n', at), options.size());
        const std::string line = options.substr(at, end - at);
        const std::string key = std::string(kBaudrateOption) + " ";
        if (line.compare(0, key.size(), key) == 0) {
            char* stop = nullptr;
            const unsigned long rate = std::strtoul(line.c_str() + key.size(), &stop, 10);
            return rate <= UINT32_MAX ? static_cast<uint32_t>(rate) : 0;
        }
        at = end + 1;
    }
    return 0;
}

// How long a line says nothing inside a frame before the frame's bytes are
// looked at for a false head's. A frame crosses a serial or USB line in one
// go: a few byte times, though not less than an adapter's latency timer and
// a thread's wake-up. On TCP only a controller sends a false head, and a
// frame pauses while the network sends a segment again: half a reply time.
std::chrono::nanoseconds lineQuiet(const std::string& locator, const std::string& options) {
    constexpr uint64_t kQuietBytes = 4;
    constexpr std::chrono::milliseconds kLeast{20};
    constexpr std::chrono::milliseconds kNetwork{1000};
    int type = VX_IO_IFACE_UNKNOWN;
    VX_IO_GetLocatorInterfaceType(&type, locator.c_str());
    if (type == VX_IO_IFACE_NETWORK) return kNetwork;
    return std::max<std::chrono::nanoseconds>(kLeast, vxplatform::lineTime(kQuietBytes, baudRateOf(options)));
}

}  // namespace

CommandSlotPool::Settings slotSettings(const DeviceTiming& timing, bool streamPerConnection) {
    CommandSlotPool::Settings settings;
    settings.streamPerConnection = streamPerConnection;
    settings.reply = timing.request;
    settings.quarantine = timing.quarantine;
    return settings;
}

std::string openOptionText(int interfaceType, const char* options) {
    std::string text = options ? options : "";
    switch (interfaceType) {
    case VX_IO_IFACE_USB:
        text += "\n";
        for (const char* name : kUsbProductNames) text += std::string("product-name ") + name + "\n";
        break;
    case VX_IO_IFACE_NETWORK:
        text += std::string("\niface ") + kNetworkInterfaces + "\nport " + std::to_string(kNetworkPort) + "\n";
        break;
    default:
        break;
    }
    return text;
}

// One connection made with the I/O library. Its address is the user
// context of the I/O callbacks, so that a report about a connection the
// device has given up already is told apart from one about the current
// connection. It is freed only after a waiting close, when none of its
// callbacks can run any more.
//
// Its handle is given to VX_IO_Send with the mutex released. A close does
// not wait for such a send: it ends it. The I/O library hands a closed
// handle's number out again only after every other free one, so a send
// that reaches the library just after the close finds no device there.
struct Device::Connection {
    explicit Connection(Device& owner) : device(owner) {}
    Device& device;
    VX_IO_Handle handle = 0;
    // Its number among the device's connections.
    uint64_t line = 0;
    // The sends begun before the reader's latest read; its thread alone
    // touches it.
    uint64_t readMark = 0;
};

Device::Device(const DeviceTiming& timing)
    : timing_(timing),
      discovery_(std::make_shared<DiscoveryListener>(
          [this](int kind, const std::string& serial) { discoveryEvent(kind, serial); })) {
    registerLibraryProperties();
}

Device::~Device() {
    discovery_->detach();
    close(true);
}

void Device::deviceReadStart(void* user) {
    // Before the read: a send begun after this may not be answered by what
    // it reads, however late the callback runs.
    auto* connection = static_cast<Connection*>(user);
    connection->readMark = connection->device.sendsBegun_.load();
}

void Device::deviceReceiveCallback(void* user, const void* data, size_t length) {
    auto* connection = static_cast<Connection*>(user);
    Device& device = connection->device;
    const uint64_t mark = connection->readMark;
    device.replyLine_.store(connection->line, std::memory_order_relaxed);
    if (device.probationLine_.load(std::memory_order_relaxed) == connection->line) {
        Lock lock(device.mutex_);
        device.reportReconnection(lock, device.reconnection_.received(connection->line));
    }
    device.received(static_cast<const uint8_t*>(data), length, mark);
}

void Device::deviceClosedCallback(void* user, int code) {
    auto* connection = static_cast<Connection*>(user);
    connection->device.connectionClosed(connection, code);
}

Device::ConnectionRef Device::connect(const std::string& locator, const std::string& options,
                                     VX_IO_Result* result, Clock::time_point until) {
    auto connection = std::make_shared<Connection>(*this);
    connection->line = ++connectionsMade_;
    // No reader thread runs now: the connections before were closed with a
    // wait, and this one starts its thread inside VX_IO_Open.
    receiver_.reset(lineQuiet(locator, options));
    uint32_t limitMs = UINT32_MAX;
    if (until != Clock::time_point::max()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        limitMs = static_cast<uint32_t>(std::clamp<int64_t>(left, 0, UINT32_MAX));
    }
    *result = vxio_OpenBounded(&connection->handle, locator.c_str(), options.c_str(), connection.get(),
                               &deviceReceiveCallback, &deviceClosedCallback, limitMs,
                               connectAbort_ ? connectAbort_->fd() : -1, &deviceReadStart);
    if (*result != VX_IO_OK) return nullptr;
    return connection;
}

void Device::closeConnections(Lock& lock, Connections connections) {
    if (connections.empty()) return;
    lock.unlock();
    // The waiting close returns when the reader thread has ended, so no
    // callback can reach a freed connection.
    for (const auto& connection : connections) VX_IO_Close(connection->handle, 1);
    lock.lock();
    // A TCP connection closed takes its replies with it; a serial or USB
    // line goes on.
    const Clock::time_point now = Clock::now();
    for (const auto& connection : connections) slots_.closed(connection->line, now);
    // A group's request on a closed connection waits for its deadline now.
    wakeAll();
    connections.clear();
}

VX_CTL_Result Device::open(const char* locator, const char* options) {
    Lock lock(mutex_);
    if (connection_) return VX_CTL_INITIALIZATION_FAILED;
    closing_ = false;
    cancel_ = false;
    reconnection_.reset();
    probationLine_.store(0, std::memory_order_relaxed);
    // What a failed open before left outstanding is given up.
    slots_.clear();
    // Only the worker and a close use it, and neither runs now.
    if (!connectAbort_) {
        try {
            connectAbort_ = std::make_unique<vxplatform::Waker>();
        } catch (const std::system_error&) {
            return VX_CTL_INITIALIZATION_FAILED;
        }
    }
    connectAbort_->clear();
    lock.unlock();

    int type = VX_IO_IFACE_UNKNOWN;
    if (VX_IO_GetLocatorInterfaceType(&type, locator) != VX_IO_OK) return VX_CTL_INVALID_LOCATOR;
    const std::string optionText = openOptionText(type, options);
    VX_IO_Result opened = VX_IO_OK;
    ConnectionRef connection = connect(locator, optionText, &opened);
    if (!connection) return openRefusal(opened);

    const std::string port = portIdentity(type, locator, connection->handle);
    lock.lock();
    port_ = lineMayHoldHalfFrame(type) ? LineStreams::port(port) : nullptr;
    connection_ = std::move(connection);
    locator_ = locator;
    options_ = optionText;
    interfaceType_ = type;
    slots_.configure(slotSettings(timing_, type == VX_IO_IFACE_NETWORK));
    if (port_ && !takePort()) {
        // Another device of this process has the port, between the attempts
        // of its reconnection, say: its controller's replies would be taken
        // for this one's.
        port_ = nullptr;
        return failOpen(lock, VX_CTL_INITIALIZATION_FAILED);
    }
    if (!worker_.started() && !worker_.start([this] { runWorker(); },
                                             [this] {
                                                 std::lock_guard<std::mutex> wake(mutex_);
                                                 workerWake_.notify_all();
                                             }))
        return failOpen(lock, VX_CTL_INITIALIZATION_FAILED);

    if (const VX_CTL_Result version = checkVersion(lock); version != VX_CTL_OK) return failOpen(lock, version);
    if (optionText.find(kDeviceResetOption) != std::string::npos) {
        VX_CTL_Result reset = VX_CTL_DEVICE_RESET_FAILED;
        if (interfaceType_ == VX_IO_IFACE_USB) reset = resetDevice(lock);
        if (interfaceType_ == VX_IO_IFACE_NETWORK) reset = resetNetworkDevice(lock);
        if (reset != VX_CTL_OK) return failOpen(lock, VX_CTL_DEVICE_RESET_FAILED);
    }
    if (handshake(lock) != VX_CTL_OK) return failOpen(lock, VX_CTL_INITIALIZATION_FAILED);
    events_.clear();
    lock.unlock();
    if (currentSettings().deviceLogging) enableDeviceLogging();
    return VX_CTL_OK;
}

VX_CTL_Result Device::failOpen(Lock& lock, VX_CTL_Result result) {
    Connections taken = std::move(retired_);
    retired_.clear();
    if (connection_) taken.push_back(std::move(connection_));
    wakeAll();
    closeConnections(lock, std::move(taken));
    leavePort();
    return result;
}

bool Device::takePort() {
    std::lock_guard<std::mutex> record(port_->recordMutex);
    if (std::exchange(port_->inUse, true)) return false;
    slots_.takeOver(port_->record, Clock::now());
    return true;
}

void Device::leavePort() {
    // Nothing completes the outstanding requests any more; a serial or USB
    // controller goes on answering, which the port's next open must know.
    const std::shared_ptr<LineStreams::Port> port = std::exchange(port_, nullptr);
    if (!port) return slots_.clear();
    std::lock_guard<std::mutex> record(port->recordMutex);
    slots_.leave(port->record, Clock::now());
    port->inUse = false;
}

void Device::shutdown() {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    // A reconnection's connect would hold the close up to its time-out.
    if (connectAbort_) connectAbort_->wake();
    wakeAll();
}

void Device::close([[maybe_unused]] bool orderly) {
    // Its reads end at once on a closing device.
    shutdown();
    disableDeviceLogging(false);
    Lock lock(mutex_);
    closing_ = true;
    Connections taken = std::move(retired_);
    retired_.clear();
    if (connection_) taken.push_back(std::move(connection_));
    wakeAll();
    // Closed first: that ends the sends in flight, which a caller's flush
    // may have under way for a long time on a slow line. Even at process
    // exit the close waits for the reader threads: their callbacks point
    // into this object.
    closeConnections(lock, std::move(taken));
    lock.unlock();
    // A reconnection that succeeds after this point closes its new
    // connection itself before the worker ends.
    worker_.stop();
    lock.lock();
    changed_.wait(lock, [&] { return sendsInFlight_ == 0; });
    leavePort();
}

VX_CTL_Result Device::send(Lock& lock, Packet& frame, VX_CTL_TransmitHandle handle, uint8_t requestId) {
    frame.finish(&crc_);
    if (handle != 0) {
        TransmitEntry* entry = transmits_.taken(handle);
        // A group closed already was sent: a frame added now would never go out.
        if (!entry || entry->closed) return VX_CTL_INVALID_TRANSMIT_HANDLE;
        if (entry->packets.size() >= TransmitHandleTable::kMaxPackets) return VX_CTL_BUFFER_OVERFLOW;
        const uint64_t use = requestId != 0 ? slots_.slot(requestId).use : 0;
        entry->packets.push_back({std::vector<uint8_t>(frame.data(), frame.data() + frame.size()), requestId, use});
        if (requestId != 0) slots_.queued(requestId, handle);
        return VX_CTL_OK;
    }
    if (requestId == 0) return transmit(lock, frame.data(), frame.size());
    // Before the bytes go out: the reply may come before the send returns.
    slots_.handing(requestId);
    const Clock::time_point turnBy = slots_.sendBy(requestId);
    const VX_CTL_Result sent = transmit(
        lock, frame.data(), frame.size(), false,
        [&](const SendMark& mark) {
            const Clock::time_point now = Clock::now();
            if (mark.taken) {
                slots_.taken(requestId, now);
                return true;
            }
            return slots_.sending(requestId, mark.line, now, mark.again, false, mark.begun);
        },
        turnBy);
    if (sent != VX_CTL_OK) slots_.sendFailed(requestId, sent, Clock::now());
    return sent;
}

VX_CTL_Result Device::awaitConnection(Lock& lock, Clock::time_point turnBy) {
    if (reconnectPending_ && !closing_) {
        ++sendsAwaitingConnection_;
        changed_.wait_until(lock, std::min(Clock::now() + timing_.reconnectBudget, turnBy),
                            [&] { return !reconnectPending_ || closing_; });
        --sendsAwaitingConnection_;
    }
    if (closing_) return VX_CTL_CANCELED;
    if (reconnectPending_ && Clock::now() >= turnBy) return VX_CTL_TIMEOUT;
    return connection_ ? VX_CTL_OK : VX_CTL_COMMUNICATION_FAILED;
}

VX_CTL_Result Device::takeSendTurn(Lock& lock, Clock::time_point turnBy) {
    if (const VX_CTL_Result ready = awaitConnection(lock, turnBy); ready != VX_CTL_OK) return ready;
    // A send that waits behind others on a line that is lost meanwhile
    // fails with it, as the I/O library's turns would. Known by its number:
    // the connection made again may live where the lost one did.
    const uint64_t line = currentLine();
    while (sendTurnTaken_) {
        if (Clock::now() >= turnBy) return VX_CTL_TIMEOUT;
        ++sendTurnWaiters_;
        if (turnBy == Clock::time_point::max()) {
            sendTurn_.wait(lock);
        } else {
            sendTurn_.wait_until(lock, turnBy);
        }
        --sendTurnWaiters_;
        if (closing_) return VX_CTL_CANCELED;
        if (currentLine() != line) return VX_CTL_COMMUNICATION_FAILED;
        // A waiter woken after its time does not go.
        if (Clock::now() >= turnBy) return VX_CTL_TIMEOUT;
    }
    sendTurnTaken_ = true;
    return VX_CTL_OK;
}

void Device::releaseSendTurn() {
    sendTurnTaken_ = false;
    if (sendTurnWaiters_ > 0) sendTurn_.notify_all();
}

void Device::lockSpinning(Lock& lock) { vxplatform::lockSpinning(lock, kLockSpin); }

VX_IO_Result Device::sendUnlocked(Lock& lock, const ConnectionRef& connection, const uint8_t* bytes, size_t size,
                                  bool* stillCurrent) {
    // Held until the send returns, whoever closes the connection meanwhile.
    const ConnectionRef held = connection;
    const std::shared_ptr<LineStreams::Port> port = port_;
    ++sendsInFlight_;
    lock.unlock();
    VX_IO_Result sent = VX_IO_OK;
    if (port) {
        sent = sendOnLine(*port, held->handle, bytes, size);
    } else {
        logPacket("OUT", bytes, size);
        sent = VX_IO_Send(held->handle, bytes, size);
    }
    lockSpinning(lock);
    if (stillCurrent) *stillCurrent = connection_ == held;
    if (--sendsInFlight_ == 0 && closing_) changed_.notify_all();
    return sent;
}

VX_IO_Result Device::sendOnLine(LineStreams::Port& port, VX_IO_Handle handle, const uint8_t* bytes, size_t size) {
    // Sends on the port are counted in the order the line takes them.
    std::lock_guard<std::mutex> sending(port.sending);
    std::vector<uint8_t> out = port.stream.owed();
    const size_t owed = out.size();
    out.insert(out.end(), bytes, bytes + size);
    logPacket("OUT", out.data(), out.size());
    size_t written = 0;
    size_t discarded = 0;
    const VX_IO_Result sent = vxio_SendCounted(handle, out.data(), out.size(), &written, &discarded);
    port.stream.sent(out.data(), out.size(), owed, written, discarded);
    port.owed = port.stream.owed().size();
    return sent;
}

size_t Device::owedOnLine() const {
    return port_ ? port_->owed.load() : 0;
}

std::chrono::milliseconds Device::firstExchangeWait(size_t bytes) const {
    // The reply can come only once the request has left the line, which
    // at a slow rate takes a while of itself.
    return timing_.exchange +
           std::chrono::ceil<std::chrono::milliseconds>(vxplatform::lineTime(bytes, baudRateOf(options_)));
}

VX_CTL_Result Device::sendOnCurrent(Lock& lock, const uint8_t* bytes, size_t size, const SendStarting& starting,
                                    bool again, Clock::time_point turnBy, bool* began) {
    if (const VX_CTL_Result turn = takeSendTurn(lock, turnBy); turn != VX_CTL_OK) return turn;
    SendMark mark{connection_->line, again, false, ++sendsBegun_};
    if (starting && !starting(mark)) {
        releaseSendTurn();
        return VX_CTL_CANCELED;
    }
    if (began) *began = true;
    bool stillCurrent = false;
    const VX_IO_Result sent = sendUnlocked(lock, connection_, bytes, size, &stillCurrent);
    releaseSendTurn();
    if (sent == VX_IO_OK) {
        mark.taken = true;
        if (starting) starting(mark);
        return VX_CTL_OK;
    }
    // The I/O library fails a send only on a broken link: the line took
    // nothing for its time-out, gave up after a part of the frame, or
    // reported an error. Nothing more may follow on it.
    if (stillCurrent) linkLost(lock);
    return VX_CTL_COMMUNICATION_FAILED;
}

VX_CTL_Result Device::transmit(Lock& lock, const uint8_t* bytes, size_t size, bool block,
                               const SendStarting& starting, Clock::time_point turnBy) {
    bool began = false;
    const VX_CTL_Result sent = sendOnCurrent(lock, bytes, size, starting, false, turnBy, &began);
    if (sent != VX_CTL_COMMUNICATION_FAILED) return sent;
    if (closing_) return VX_CTL_CANCELED;
    // Without reconnection the frame is lost: the caller must hear it. A
    // frame cut midway never passes the controller's check, so it has not
    // run and may go once more, while its call still waits; of a block,
    // the frames before the cut may have run, and none may reach the
    // controller twice. A block that waited for its turn is not sent
    // either: a cancel made while it waits could be overtaken by it.
    if (!autoReconnect_ || block) return VX_CTL_COMMUNICATION_FAILED;
    // The worker makes the connection again; the frame goes once more on
    // it within a reply time of the reconnection's report, or, when its
    // turn had not come on the last one, for the first time within its own
    // limit.
    if (!began) return sendOnCurrent(lock, bytes, size, starting, false, turnBy, nullptr);
    // A TCP connection is reported made once something came on it or it
    // stayed up a while; one lost before leaves the reconnection going on,
    // which reports within its budget.
    const Clock::time_point until = Clock::now() + timing_.reconnectBudget;
    while (!remadeAt_) {
        if (const VX_CTL_Result ready = awaitConnection(lock); ready != VX_CTL_OK) return ready;
        const uint64_t line = currentLine();
        const bool changed = changed_.wait_until(
            lock, until, [&] { return remadeAt_ || closing_ || currentLine() != line; });
        if (closing_) return VX_CTL_CANCELED;
        if (!changed) return VX_CTL_COMMUNICATION_FAILED;
    }
    return sendOnCurrent(lock, bytes, size, starting, true, *remadeAt_ + timing_.request, nullptr);
}

void Device::received(const uint8_t* data, size_t size, uint64_t mark) {
    if (!receiver_.receive(data, size, *this, mark)) return;
    Lock lock(mutex_);
    if (receiver_.quietDue().value_or(Clock::time_point::max()) < workerDue_) workerWake_.notify_one();
}

void Device::connectionClosed(Connection* connection, int code) {
    if (code == VX_IO_OK) return;
    Lock lock(mutex_);
    // The transports report a lost link again and again, and a connection
    // already given up may still report: only the current connection counts.
    if (connection_.get() != connection) return;
    if (code != VX_IO_TIMEOUT) return pushResult(lock, VX_CTL_COMMUNICATION_FAILED);
    linkLost(lock);
}

void Device::linkLost(Lock& lock) {
    reconnection_.lost(connection_->line, Clock::now());
    remadeAt_.reset();
    probationLine_.store(0, std::memory_order_relaxed);
    retired_.push_back(std::move(connection_));
    streamLinkLost();
    if (autoReconnect_) {
        reconnectPending_ = true;
    } else {
        reportReconnection(lock, reconnection_.gaveUp());
    }
    wakeAll();
}

void Device::runWorker() {
    Lock lock(mutex_);
    while (!worker_.stopRequested()) {
        if (!retired_.empty()) {
            Connections taken = std::move(retired_);
            retired_.clear();
            closingRetired_ = true;
            closeConnections(lock, std::move(taken));
            closingRetired_ = false;
            changed_.notify_all();
        } else if (reconnectPending_) {
            reconnect(lock);
        } else if (probeAsked_) {
            probeAsked_ = false;
            probeLateReplies(lock);
        } else {
            auto due = expireRequests();
            if (lookAtQuietLine(lock, &due)) continue;
            if (const std::optional<Clock::time_point> proved = reconnection_.nextDue()) {
                if (Clock::now() >= *proved) {
                    reportReconnection(lock, reconnection_.due(Clock::now()));
                    continue;
                }
                due = due ? std::min(*due, *proved) : *proved;
            }
            workerDue_ = due.value_or(Clock::time_point::max());
            if (due) {
                workerWake_.wait_until(lock, *due);
            } else {
                workerWake_.wait(lock);
            }
            workerDue_ = Clock::time_point::min();
        }
    }
}

bool Device::lookAtQuietLine(Lock& lock, std::optional<Clock::time_point>* due) {
    const std::optional<Clock::time_point> quiet = receiver_.quietDue();
    if (!quiet) return false;
    if (Clock::now() < *quiet) {
        *due = *due ? std::min(**due, *quiet) : *quiet;
        return false;
    }
    lock.unlock();
    receiver_.quiet(*this);
    lock.lock();
    return true;
}

void Device::woken(uint8_t id) {
    slotSignals_[id].fetch_add(1, std::memory_order_release);
    if (slots_.slot(id).waiter) slotChanged_[id].notify_one();
}

void Device::released(uint8_t) {
    if (releaseWaiters_ > 0) released_.notify_all();
}

void Device::dueAt(Clock::time_point at) {
    // Sends follow one another, so a new deadline is rarely the earliest:
    // the worker sleeps through the requests answered in time.
    if (at < workerDue_) workerWake_.notify_one();
}

void Device::ready(const VX_CTL_Event& event) { pushEventLocked(event); }

void Device::unqueued(VX_CTL_TransmitHandle handle, uint8_t id) { transmits_.dropQueued(handle, id); }

void Device::wakeAll() {
    changed_.notify_all();
    sendTurn_.notify_all();
    workerWake_.notify_all();
    for (size_t id = 0; id < kSlotCount; ++id) {
        slotSignals_[id].fetch_add(1, std::memory_order_release);
        slotChanged_[id].notify_all();
    }
    released_.notify_all();
}

std::optional<Device::Clock::time_point> Device::expireRequests() {
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> next = slots_.due(now);
    if (const auto groupDue = expireCancelledGroups(now)) next = next ? std::min(*next, *groupDue) : *groupDue;
    return next;
}

void Device::probeLateReplies(Lock& lock) {
    if (!connection_ || reconnectPending_ || closing_) return;
    const Clock::time_point now = Clock::now();
    if (!slots_.probeWanted(now)) return;
    Packet frame = versionRequestFrame();
    frame.finish(&crc_);
    // Noted before the bytes go out: the answer may come before the send
    // returns. Sent as a block: the worker must not wait for the connection
    // it makes itself.
    // Only in a free turn: the worker never waits behind a send.
    transmit(
        lock, frame.data(), frame.size(), true,
        [&](const SendMark& mark) {
            if (!mark.taken) slots_.versionSent(mark.line, now, false, mark.begun);
            return true;
        },
        now);
}

template <typename Done>
bool Device::workerWaitUntil(Lock& lock, Clock::time_point until, Done done) {
    while (!done()) {
        if (Clock::now() >= until) return false;
        auto due = expireRequests();
        if (lookAtQuietLine(lock, &due)) continue;
        workerDue_ = due ? std::min(*due, until) : until;
        workerWake_.wait_until(lock, workerDue_);
        workerDue_ = Clock::time_point::min();
    }
    return true;
}

void Device::reconnect(Lock& lock) {
    // A lost link retired its connection, and the worker closes retired
    // ones first; what is left is closed here all the same, before a new
    // connection starts feeding the receiver.
    Connections taken = std::move(retired_);
    retired_.clear();
    if (connection_) taken.push_back(std::move(connection_));
    closeConnections(lock, std::move(taken));
    const std::string locator = locator_;
    const std::string options = options_;

    auto stopping = [&] { return closing_ || worker_.stopRequested(); };
    ConnectionRef fresh;
    while (!stopping()) {
        const std::optional<Reconnection::Next> next = reconnection_.next(Clock::now());
        if (!next) break;
        if (Clock::now() < next->at) {
            workerWaitUntil(lock, next->at, stopping);
            continue;
        }
        if (!next->attempt) break;
        const Clock::time_point until = reconnection_.attempt(Clock::now());
        reconnectConnecting_ = true;
        lock.unlock();
        VX_IO_Result opened = VX_IO_OK;
        // Within what is left of the budget; a close ends it at once.
        fresh = connect(locator, options, &opened, until);
        lock.lock();
        reconnectConnecting_ = false;
        if (fresh && !stopping() && lineMayHoldHalfFrame() && !resynchronise(lock, fresh, until)) {
            Connections unusable;
            unusable.push_back(std::move(fresh));
            closeConnections(lock, std::move(unusable));
        }
        if (fresh) break;
    }

    if (fresh && stopping()) {
        Connections late;
        late.push_back(std::move(fresh));
        closeConnections(lock, std::move(late));
    }
    if (fresh) {
        connection_ = std::move(fresh);
        // The answer to a serial or USB line's resynchronisation came on it;
        // a TCP connection is on probation.
        reportReconnection(lock, reconnection_.connected(connection_->line, Clock::now(),
                                                          interfaceType_ != VX_IO_IFACE_NETWORK));
    } else if (!stopping()) {
        reportReconnection(lock, reconnection_.gaveUp());
    }
    reconnectPending_ = false;
    wakeAll();
}

void Device::reportReconnection(Lock& lock, Reconnection::Report report) {
    probationLine_.store(reconnection_.probationLine(), std::memory_order_relaxed);
    // Made again: frames reported sent before the loss may never have
    // reached the controller.
    if (report == Reconnection::Report::Remade) {
        remadeAt_ = Clock::now();
        pushEvent(lock, makeEvent(0, VX_CTL_EVENT_CONNECTION_REMADE, 0));
    }
    if (report == Reconnection::Report::Lost) pushEvent(lock, makeEvent(0, VX_CTL_EVENT_CONNECTION_LOST, 0));
}

bool Device::lineMayHoldHalfFrame(int interfaceType) {
    return interfaceType == VX_IO_IFACE_SERIAL || interfaceType == VX_IO_IFACE_USB;
}

std::string Device::portIdentity(int interfaceType, const std::string& locator, VX_IO_Handle handle) {
    if (interfaceType == VX_IO_IFACE_SERIAL) {
        if (std::string file = vxplatform::serialPortIdentity(locator); !file.empty()) return "serial " + file;
    } else if (interfaceType == VX_IO_IFACE_USB) {
        char chip[32] = {};
        size_t size = sizeof chip;
        if (VX_IO_GetProperty(handle, "ftdi-id", chip, &size) == VX_IO_OK) return std::string("usb ") + chip;
    }
    return locator;
}

std::vector<uint8_t> Device::firstExchange() const {
    Packet request = versionRequestFrame();
    request.finish(&crc_);
    return std::vector<uint8_t>(request.data(), request.data() + request.size());
}

bool Device::resynchronise(Lock& lock, const ConnectionRef& fresh, Clock::time_point until) {
    versionReplied_ = false;
    resynchronising_ = true;
    const std::vector<uint8_t> exchange = firstExchange();
    // Behind probes the lost line took, its answer is taken for the oldest
    // of them: this attempt then fails, which gives them up, and the next
    // one's answer ends the resynchronisation.
    slots_.versionSent(fresh->line, Clock::now(), true, ++sendsBegun_);
    const size_t owed = owedOnLine();
    const bool sent = sendUnlocked(lock, fresh, exchange.data(), exchange.size(), nullptr) == VX_IO_OK;
    const bool answered =
        sent && workerWaitUntil(lock, std::min(Clock::now() + firstExchangeWait(owed + exchange.size()), until),
                                [&] { return versionReplied_ || closing_ || worker_.stopRequested(); }) &&
        versionReplied_;
    // Unanswered, what the version requests still owed on the line became
    // is unknown.
    if (!answered) slots_.exchangeFailed(fresh->line);
    resynchronising_ = false;
    return answered;
}

template <typename Done>
bool Device::awaitReply(Lock& lock, Done done) {
    return changed_.wait_for(lock, timing_.exchange, done);
}

VX_CTL_Result Device::sendSystemFrame(Lock& lock, Packet frame) { return send(lock, frame, 0); }

VX_CTL_Result Device::checkVersion(Lock& lock) {
    versionReplied_ = false;
    const std::vector<uint8_t> exchange = firstExchange();
    const size_t owed = owedOnLine();
    const VX_CTL_Result sent = transmit(lock, exchange.data(), exchange.size(), false, [&](const SendMark& mark) {
        if (!mark.taken) slots_.versionSent(mark.line, Clock::now(), true, mark.begun);
        return true;
    });
    if (sent != VX_CTL_OK) return sent;
    if (!changed_.wait_for(lock, firstExchangeWait(owed + exchange.size()), [&] { return versionReplied_; }))
        return VX_CTL_TIMEOUT;
    return versionWords_ == kProtocolVersion ? VX_CTL_OK : VX_CTL_INVALID_PROTOCOL_VERSION;
}

VX_CTL_Result Device::resetDevice(Lock& lock) {
    ready_ = false;
    readyStatus_ = 0;
    // Both before the frame goes out: a fast device's zero byte and ready
    // frame may arrive before the send returns.
    waitingForReady_ = true;
    receiver_.dropOneZeroByte();
    VX_CTL_Result result = sendSystemFrame(lock, deviceResetFrame());
    if (result == VX_CTL_OK) {
        if (!awaitReply(lock, [&] { return ready_; })) {
            result = VX_CTL_TIMEOUT;
        } else {
            result = readyStatus_;
        }
    }
    waitingForReady_ = false;
    return result;
}

void Device::dropConnections(Lock& lock) {
    // The worker may be closing or replacing a connection with the mutex
    // released; what it leaves is taken here.
    changed_.wait(lock, [&] { return !closingRetired_ && !reconnectPending_; });
    Connections taken = std::move(retired_);
    retired_.clear();
    if (connection_) taken.push_back(std::move(connection_));
    wakeAll();
    closeConnections(lock, std::move(taken));
}

VX_CTL_Result Device::resetNetworkDevice(Lock& lock) {
    std::string serial;
    const VX_CTL_Result read = getPropertyLocked(lock, 0, kSerialNumberKey, [&](const CommandSlot& slot) {
        return collectText(slot, &serial);
    });
    if (read != VX_CTL_OK) return read;
    serialNumber_ = serial;

    lock.unlock();
    subscribeDiscovery(discovery_);
    lock.lock();
    VX_CTL_Result result = resetDevice(lock);
    if (result == VX_CTL_OK || result == VX_CTL_TIMEOUT) {
        // The controller dropped the connection as it restarted, and the
        // lost-link report may have taken it already: whoever takes a
        // connection out of the device closes it, so each is closed once.
        dropConnections(lock);
        const std::string locator = locator_;
        const std::string options = options_;
        lock.unlock();
        VX_IO_Result opened = VX_IO_OK;
        ConnectionRef fresh = connect(locator, options, &opened);
        lock.lock();
        connection_ = std::move(fresh);
        result = connection_ ? VX_CTL_OK : VX_CTL_DEVICE_RESET_FAILED;
    }
    lock.unlock();
    unsubscribeDiscovery(discovery_);
    lock.lock();
    return result;
}

VX_CTL_Result Device::handshake(Lock& lock) {
    handshakeReplied_ = false;
    handshakeStatus_ = 0;
    if (const VX_CTL_Result sent = sendSystemFrame(lock, handshakeFrame(true)); sent != VX_CTL_OK) return sent;
    if (!awaitReply(lock, [&] { return handshakeReplied_; })) return VX_CTL_TIMEOUT;
    return handshakeStatus_;
}

void Device::protocolError(VX_CTL_Result result) { pushResultLocked(result); }

void Device::replyTaken(Lock& lock, CommandSlotPool::Reply verdict) {
    if (verdict == CommandSlotPool::Reply::Unexpected) pushResult(lock, VX_CTL_UNEXPECTED_PACKET);
}

void Device::completion(uint8_t requestId, VX_CTL_Result result) {
    const uint64_t mark = receiver_.frameMark();
    Lock lock = lockSpinning();
    if (resynchronising_) return;
    replyTaken(lock, slots_.completion(requestId, replyLine_.load(std::memory_order_relaxed), Clock::now(), result,
                                       mark));
}

void Device::valueReply(const ValueReply& reply) {
    const uint64_t mark = receiver_.frameMark();
    Lock lock = lockSpinning();
    if (resynchronising_) return;
    replyTaken(lock, slots_.values(reply.requestId, replyLine_.load(std::memory_order_relaxed), Clock::now(),
                                   static_cast<uint8_t>(reply.dataType), reply.values, reply.size, mark));
}

void Device::discoveryEvent(int kind, const std::string& serial) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!waitingForReady_ || kind != VX_IO_EVENT_DEVICE_AVAILABLE || serial != serialNumber_) return;
    ready_ = true;
    readyStatus_ = 0;
    waitingForReady_ = false;
    // The reset's wait ends now rather than at its time limit: the device is
    // back, and every change a waiter needs is followed by a wake.
    changed_.notify_all();
}

void Device::event(uint8_t index, uint16_t type, int32_t parameter) {
    const VX_CTL_Event record = makeEvent(index, type, parameter);
    Lock lock(mutex_);
    if (type == kGroupTriggered && !groupTriggered(record.value.bytes[3]))
        return pushResult(lock, VX_CTL_UNEXPECTED_PACKET);
    if (type == kStreamFinished)
        streamFinished(record.value.bytes[3], static_cast<uint32_t>(parameter) & 0xFFFF);
    // The description is built only when the line is written.
    if (logLevel() >= kEventLineLevel) logLine(kEventLinePrefix + describeEvent(record), kEventLineLevel);
    pushEvent(lock, record);
}


void Device::versionReply(const std::array<uint32_t, 4>& words) {
    const uint64_t mark = receiver_.frameMark();
    std::lock_guard<std::mutex> lock(mutex_);
    // Answers come in turn: this one is the oldest owed version request's.
    if (slots_.versionReply(replyLine_.load(std::memory_order_relaxed), Clock::now(), mark) ==
        ReplyLedger::VersionVerdict::Exchange) {
        versionWords_ = words;
        versionReplied_ = true;
        // The controller answers in order: what comes from now on answers
        // the new line's frames.
        resynchronising_ = false;
    }
    changed_.notify_all();
    workerWake_.notify_all();
}

void Device::handshakeReply(uint16_t status) {
    std::lock_guard<std::mutex> lock(mutex_);
    handshakeStatus_ = status;
    handshakeReplied_ = true;
    changed_.notify_all();
}

void Device::systemReady(const SystemReady& ready) {
    Lock lock(mutex_);
    if (!waitingForReady_) {
        lock.unlock();
        logLine(kDiscardedReadyLine, kWarningLevel);
        return;
    }
    if (!ready.lengthOk) return pushResult(lock, VX_CTL_INVALID_PACKET);
    readyStatus_ = ready.status;
    ready_ = true;
    waitingForReady_ = false;
    changed_.notify_all();
}

void Device::pushEvent(Lock&, const VX_CTL_Event& event) { pushEventLocked(event); }

void Device::pushEventLocked(const VX_CTL_Event& event) {
    if (isDeviceLogEvent(event.type)) {
        if (deviceLogging_) deviceLogging_->event(event);
        return;
    }
    if (events_.push(event)) logLine(kQueueFullLine, kWarningLevel);
    changed_.notify_all();
}

void Device::pushResult(Lock& lock, VX_CTL_Result result) {
    pushEvent(lock, makeEvent(0, kResultCarrier, static_cast<int32_t>(result)));
}

void Device::pushResultLocked(VX_CTL_Result result) {
    Lock lock(mutex_);
    pushResult(lock, result);
}

VX_CTL_Result Device::waitForEvent(VX_CTL_Event* event, uint32_t timeoutMs) {
    Lock lock(mutex_);
    if (eventWaiter_) return VX_CTL_THREAD_LIMIT_REACHED;
    eventWaiter_ = true;
    auto ready = [&] { return !events_.empty() || closing_ || cancel_; };
    bool woken = true;
    if (timeoutMs == kWaitForever) {
        changed_.wait(lock, ready);
    } else if (timeoutMs == 0) {
        // Without letting go of the mutex: no other waiter gets in between.
        woken = ready();
    } else {
        woken = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    }
    eventWaiter_ = false;
    if (!woken) return VX_CTL_TIMEOUT;
    if (closing_) return VX_CTL_CANCELED;
    if (cancel_) {
        cancel_ = false;
        return VX_CTL_CANCELED;
    }
    const VX_CTL_Event taken = *events_.take();
    if (taken.type == kResultCarrier) return static_cast<VX_CTL_Result>(taken.value.i32);
    *event = taken;
    return VX_CTL_OK;
}

VX_CTL_Result Device::cancel() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancel_ = true;
    }
    changed_.notify_all();
    return VX_CTL_OK;
}

void Device::enableDeviceLogging() {
    std::unique_ptr<DeviceLogging> created;
    try {
        created = std::make_unique<DeviceLogging>(*this);
    } catch (...) {
        logLine(kDeviceLoggingFailedLine, kWarningLevel);
        return;
    }
    std::unique_ptr<DeviceLogging> previous;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        previous = std::exchange(deviceLogging_, std::move(created));
    }
    // Destroyed here, the mutex released: its threads take it.
}

void Device::disableDeviceLogging(bool flush) {
    std::unique_ptr<DeviceLogging> taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        taken = std::move(deviceLogging_);
    }
    if (!taken) return;
    if (flush && !taken->flush(kDeviceLogFlushLimit)) logLine(kFlushTimeoutLine, kWarningLevel);
}

bool Device::deviceLoggingOn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deviceLogging_ != nullptr;
}

void Device::setAutoReconnect(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    autoReconnect_ = on ? 1 : 0;
}

std::string Device::serialNumber() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return serialNumber_;
}

size_t Device::slotsInUse() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.inUse();
}

bool Device::waitedFor(uint8_t id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.slot(id).waiter;
}

bool Device::connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connection_ != nullptr;
}

VX_IO_Handle Device::ioHandle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connection_ ? connection_->handle : static_cast<VX_IO_Handle>(-1);
}

int Device::sendsInFlight() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sendsInFlight_;
}

uint64_t Device::currentLine() const { return connection_ ? connection_->line : 0; }

int Device::sendTurnWaiters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sendTurnWaiters_;
}

bool Device::reconnecting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reconnectPending_;
}

bool Device::reconnectConnecting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reconnectConnecting_;
}

int Device::sendsAwaitingConnection() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sendsAwaitingConnection_;
}

std::string Device::optionText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return options_;
}

}  // namespace vxctl

// Four threads make real calls on one VeltraxCTL device (reads of keys whose
// values are known, writes of values never written before and reads back,
// windows of asynchronous reads that soon take every request ID, some of
// them cancelled, output buffers flushed as one block, command groups run
// on their close, cancelled or never triggered; and a fifth thread's
// trajectory streams, opened, fed frames, closed or aborted, which the
// controller plays fast or slowly) over a line that a seeded
// schedule throttles, stalls, holds (up to 10 s, long enough for late
// replies to meet reused request IDs), delays, half-closes and drops (TCP,
// with a connect-timeout of 2 or 5 s; with reconnection on, also a drop
// while a window of reads is in flight, the reconnection's connects then
// left unanswered, and once a round a loss after which the peer drops every
// connection as it comes, for a while or for the whole reconnection), or
// stalls, holds, delays, holds the output of and cuts (a paced
// pseudo-terminal at 9600 to 115200 baud), with reconnection on or off; and
// against a controller that a second schedule makes answer late (one key's
// reads while the rest is answered, or every read), twice, never, with a
// bad CRC, or drop the connection instead of answering. A serial line that
// cut a frame leaves the controller, which finds frames by their length, out
// of step until it comes back by chance; while that lasts it counts as a
// fault of the controller, and once the line's faults have been over for
// two reply times the controller is switched off and on (the recourse
// VeltraxCTL.h names).
// Checked throughout, each break naming the seed, the promise, the call and
// the faults that ran:
//   1. a call that gives 0 gives its own request's value: a known key's
//      value; a write's own value read back on the same thread unless a
//      failure or a loss event came between; a write is never completed by
//      a read's reply (0x10) nor a read by a completion (0xF00F). A wrong
//      value is what VeltraxCTL.h documents only where the controller made
//      an extra reply of its request's ID (a copy, or where IDs are freed by
//      order one later than the quarantine) that no request of the ID has
//      since been seen to outrun while no late reply of the ID was still to
//      come: that reply shifts the ID's replies by one, request after
//      request, however long. It is counted and printed
//      instead (the simulator names each extra reply's ID; a synchronous
//      read, under a key of its own, and a write, of a value of its own,
//      find theirs in the controller's frame log; a read of the thread's
//      own key has those of the thread's reads the controller took
//      meanwhile); but a copy that reached a request before as many
//      requests began, from when its ID came free at the earliest (its
//      making, or the ID's last collection or cancel) to that request's
//      send, as IDs were free at the least meanwhile breaks the promise, on
//      a serial port across its opens too;
//   2. no frame reaches the controller twice (the controller's frame log
//      counts every written value and every numbered stream unit);
//   3. every call ends within its own bound: the reply time, the line time
//      of what its line held ahead of it and of its own bytes, and 1500 ms;
//      near a fault also the send time-out, that line time at the
//      schedule's slowest rate, one reply time of waiting for a request ID
//      and 500 ms for the worker; near a fault that may have ended the
//      connection, with reconnection on, 11 s of reconnection. A read of a
//      window counts from its request, less what its thread spent in other
//      calls before collecting it. Whatever the faults: a read of a request
//      that went out ends by that request's own deadline (the reply time
//      after its send) and 1500 ms;
//      a request that finds no ID free gives 0x0004 within one reply time
//      and 1500 ms; a stream frame waits, instead of a reply, until the
//      controller's play made room for it, and for as long as faults held
//      its statuses back; its buffer never overflows unless a connection
//      was lost; a dry end or another end reported is what the next frame
//      gives; a stream closed, aborted or answered as unknown is not held;
//      a frame waiting on a stream whose end report a line fault lost is
//      ended by an abort from another thread (VeltraxCTL.h's recourse),
//      tried again while faults take the abort's answer;
//   4. a connection is given up only when a fault stopped the line for the
//      send time-out, dropped it or shut its peer;
//   5. every lost connection is reported, once (and the writes of flushes
//      and the stream units that gave 0 reached the controller unless one
//      was): each TCP connection that
//      ended under the device by a loss report (0xF001, or the event of a
//      remade connection), and no more reports than connections the peer
//      took; a peer that drops every connection as it comes ends the
//      reconnection in one 0xF001 within 10 s of the loss (and the report's
//      delivery and the slack); a call that gives 0xF004 follows a 0xF001 (with
//      reconnection on, or a 0xF002) within 1 s (or the reconnection
//      budget); a device that lost its line opens again on the first try;
//   6. outside fault windows each kind of call gives 0 at least 90 % of the
//      time, and a round makes at least 30 calls;
//   7. threads and descriptors come back to their starting counts.
// A device that lost its connection for good is closed and opened again.
// A second test runs episodes of what the drawn rounds meet too rarely, in
// turn on TCP. Three need a pool of IDs in a given state, with reconnection
// off (where IDs are freed by the order of replies): one key answered 5.5
// to 8 s late on a pool kept busy (an ID given back before its late reply
// came then meets a request that waits for its own); reads answered twice
// on a roomy pool, where a repeat may complete another request only once
// every ID free before its own was given out (the soak counts the requests
// since); and reads never answered, which take every ID (each request then
// gives 0x0004 within one reply time). In the fourth, with reconnection on,
// the line drops each connection a stream was opened on while its frames
// go out or wait for room (the stream ends with it, though the device makes
// its connection again), and the controller now and then drops it instead
// of answering a stream's close or abort (the device must not hold a stream
// the controller no longer has).
// Rounds of 5 to 12 s (15 to 40 s in runs over a minute) take turns in
// their transport and draw their reconnection, serial rate and faults
// (pinned with VX_SOAK_TRANSPORT=tcp|serial, VX_SOAK_RECONNECT=0|1 and
// VX_SOAK_BAUD). CI runs it 30 s; VX_SOAK_SECONDS runs it longer,
// VX_SOAK_SEED repeats a run, VX_SOAK_FAULTS=hold,stall,answer-late (the
// proxy's names and the controller's: answer-late, answer-late-key,
// answer-twice, answer-repeat, answer-never, answer-garbled, answer-cut)
// draws from those faults only, VX_SOAK_DEBUG prints the faults of each
// round and those before a give-up the line did not call for.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "VeltraxCTL.h"
#include "sim/Gen2Frame.h"
#include "sim/Gen2Endpoint.h"
#include "sim/Gen2Simulator.h"
#include "support/Soak.h"
#include "support/SoakController.h"
#include "support/SoakLine.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using vxtest::soak::Clock;
namespace gen2 = vxsim::gen2;

constexpr int kThreads = 4;
constexpr uint32_t kKnownBase = 0x0C300000;
constexpr int kKnownKeys = 6;
constexpr uint32_t kOwnBase = 0x0C310000;  // one key a thread writes
// Known keys a thread reads one after another, each read under its own: the
// controller's frame log then names the request ID of the read.
constexpr uint32_t kReadBase = 0x0C320000;
constexpr uint32_t kReadKeys = 256;
constexpr uint32_t kReconnectKey = 0xF01000A1;
constexpr VX_CTL_EventType kConnectionLost = 0xF001;
constexpr VX_CTL_EventType kGroupTriggered = 0x8010;
constexpr VX_CTL_EventType kStreamFinished = 0x8000;
constexpr VX_CTL_Result kInsufficientFrames = 0x0302;
// The trajectory stream: units of 9 bytes, each marked and numbered, the
// controller buffering at most kStreamCapacity and telling its counts every
// kPlayEvery, once a stream was fed playing a few units first (drawn for
// each stream: one, or as many as a quarter of the line carries).
constexpr uint32_t kStreamUnit = 9;
constexpr uint32_t kStreamCapacity = 32;
constexpr uint32_t kLargestStreamFrame = 27;  // units: 243 bytes, the most a frame carries
constexpr size_t kStreamFrameBytes = 256;     // on the wire, at most
constexpr uint8_t kUnitMark = 0xB5;
constexpr milliseconds kPlayEvery{40};
constexpr milliseconds kUnfedPlays{2000};
constexpr uint32_t kSlowTicks = 4;
constexpr milliseconds kSlowestPlay{480};
constexpr uint32_t kStatusBytes = 20;  // a stream status on the wire
// Writes in one output buffer: thread 0 flushes blocks large enough to fill
// a line's buffers (a send then stops midway on a stalled line), the others
// small ones; on a slow serial line fewer, about 3 s of line time at most.
constexpr size_t kLargestBlock = 1024;
constexpr size_t kLargestSmallBlock = 120;
constexpr size_t kWriteFrame = 24;     // bytes of a 64-bit write on the wire
constexpr size_t kExchangeBytes = 32;  // a request and its reply, at most
// What the line proxy's pseudo-terminal takes before a held output stops a
// write, about.
constexpr size_t kPtyHolds = 16384;
constexpr milliseconds kReplyTime{2000};
constexpr milliseconds kWorker{500};
constexpr milliseconds kReconnection{11000};
// The reconnection's budget: a peer that drops every connection it takes is
// given up with one 0xF001 at most this long after the loss.
constexpr milliseconds kReconnectBudget{10000};
// A new TCP connection is made once something came on it or after this.
constexpr milliseconds kProbation{1000};
// What a call may take beyond what its line and the library account for:
// the machine is shared by several builds and test programs, and a thread
// of this process may wait that long for a core (measured up to about 1 s
// under load with a sanitizer).
constexpr milliseconds kSlack{1500};
// How fast the simulated controller takes frames: far slower under the
// sanitizers (a few hundred a second).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint32_t kControllerRate = 300 * kWriteFrame;
#else
constexpr uint32_t kControllerRate = 20000 * kWriteFrame;
#endif
// A fault counts for a call that began this long after it ended: its late
// replies, the IDs they held and what the line held back are then settled.
constexpr milliseconds kSettle{1000};
// Outside fault windows every kind of call gives 0 at least this often,
// judged once a run has this many such calls of the kind; a round that made
// fewer calls than the least is too weak to show anything.
constexpr double kCleanShare = 0.9;
constexpr uint64_t kCleanCallsToJudge = 20;
constexpr uint64_t kRoundCallsAtLeast = 30;
// On serial lines, and on TCP with reconnection off, a request ID freed by an
// order inference is not given out again before the library's quarantine
// after its send: a reply later than that, or sent twice that far apart, may
// complete the ID's next request, which the protocol cannot tell apart. Such
// values are counted and printed.
constexpr milliseconds kQuarantine{30000};
// A call that found the device disconnected follows the loss report within
// this (the event waits poll every 200 ms).
constexpr milliseconds kReportDelivery{1000};
// Frames still on their way once the faults have ended are waited for while
// they keep arriving, and given up for lost after this long without one,
// besides the line time of the writes still missing (a slow line may hold
// a whole block behind what went before it).
constexpr milliseconds kArrivalStopped{3000};
constexpr milliseconds kArrivalAtMost{60000};
// How long a connection that was retired may still deliver what it carried.
constexpr milliseconds kRetiredDelivers{15000};
// How long the requests the controller took are kept, for the IDs of calls
// that do not tell theirs.
constexpr milliseconds kTakenKept{60000};
// The request IDs a device gives out.
constexpr uint64_t kIds = 239;
// The threads that may be in a call that takes an ID at once: the workers,
// the stream thread, its guard and the round's open.
constexpr uint64_t kCallers = kThreads + 3;

int64_t knownValue(uint32_t key) { return 0x1111000000LL + 7919LL * (key - kKnownBase); }
uint32_t anyKnownKey(vxtest::soak::Rng& rng) {
    return kKnownBase + static_cast<uint32_t>(rng.between(0, kKnownKeys - 1));
}
uint32_t ownKey(int thread) { return kOwnBase + static_cast<uint32_t>(thread); }
uint32_t readKey(int thread, uint64_t seq) {
    return kReadBase + static_cast<uint32_t>(thread) * kReadKeys + static_cast<uint32_t>(seq % kReadKeys);
}
int threadOfValue(int64_t value) { return static_cast<int>(static_cast<uint64_t>(value) >> 40) - 1; }

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

enum class Episode { None, SlowKey, Repeat, DryPool, LostStream };

// The episodes that need the pool of IDs in a state of their own: their
// threads keep windows of reads in flight, and no stream runs.
bool poolEpisode(Episode episode) {
    return episode == Episode::SlowKey || episode == Episode::Repeat || episode == Episode::DryPool;
}

const char* episodeName(Episode episode) {
    switch (episode) {
    case Episode::SlowKey: return "one key late on a busy pool";
    case Episode::Repeat: return "reads answered twice on a roomy pool";
    case Episode::DryPool: return "reads never answered";
    case Episode::LostStream: return "connections lost under streams";
    case Episode::None: break;
    }
    return "";
}

// How the controller plays a stream: `units` every `ticks` of kPlayEvery.
struct PlayRate {
    uint32_t units = 1;
    uint32_t ticks = 1;
    // Until the controller has played room for `needed` of a full buffer
    // and said so, from any moment.
    milliseconds roomTime(uint32_t needed) const {
        return kPlayEvery * (ticks * ((needed + units - 1) / units) + 1);
    }
};

struct LineShape {
    bool tcp = true;
    bool reconnect = false;
    uint32_t baud = 115200;
    milliseconds timeout{0};
    uint32_t slowest = 0;  // bytes a second at the slowest the schedule makes the line
    uint32_t nominal = 0;  // bytes a second on a healthy line
    size_t largestBlock = kLargestBlock;
    size_t largestSmallBlock = kLargestSmallBlock;
    bool lineFaults = true;
    bool controllerFaults = true;
    Episode episode = Episode::None;

    std::string options() const { return vxtest::soak::lineOptions(tcp, baud, timeout); }
    milliseconds lineTime(size_t bytes, uint32_t rate) const { return milliseconds(bytes * 1000 / rate); }
    // The most reads a thread keeps in flight: the replies of every
    // thread's window take half a reply time of a healthy line at most, or
    // on a slow line the last of them would come after its deadline.
    size_t window() const {
        const auto bytes = static_cast<size_t>(nominal) * static_cast<size_t>(kReplyTime.count()) / 1000 / 2;
        return std::max<size_t>(2, bytes / (kExchangeBytes * kThreads));
    }
    // The longest fault of the line's schedule: holds past twice the reply
    // time let late replies meet reused IDs.
    milliseconds longestFault() const { return tcp ? 10000ms : 5000ms; }
    size_t blocksAhead() const {
        return largestBlock + (kThreads - 1) * largestSmallBlock + kStreamFrameBytes / kWriteFrame + 1;
    }
    // The controller plays, and tells its counts, every few ticks: its
    // statuses take at most a sixteenth of the line. A fast stream plays
    // as much as a quarter of the line carries; a slow one a unit every
    // kSlowTicks plays, at most every kSlowestPlay, so that its frames wait
    // for room.
    PlayRate playRate(bool fast) const {
        const uint32_t ticks = std::max<uint32_t>(1, (kStatusBytes * 16 * 25 + nominal - 1) / nominal);
        if (!fast) return {1, std::min<uint32_t>(ticks * kSlowTicks, kSlowestPlay / kPlayEvery)};
        const uint32_t perSecond = nominal / (4 * kStreamUnit);
        return {std::clamp<uint32_t>(perSecond * ticks / 25, 1, 8), ticks};
    }
    // The most any call may take: the watchdog's measure of a hang.
    // A loss is reported at most this long after a fault that stopped the
    // line: with reconnection on, by as much as the reconnection too (its
    // 0xF001 comes at the end of the budget, a remade connection's report
    // once made).
    milliseconds lossReportedWithin() const {
        return timeout + kReplyTime + 2s + (reconnect ? kReconnection : 0ms);
    }
    milliseconds bound() const {
        return timeout + lineTime(blocksAhead() * kWriteFrame, slowest) + 2 * kReplyTime + kWorker +
               (reconnect ? kReconnection : 0ms) + kSlack;
    }
    std::string text() const {
        if (episode != Episode::None)
            return std::string("episode: ") + episodeName(episode) + ", tcp, reconnection " +
                   (reconnect ? "on" : "off");
        return std::string(tcp ? "tcp" : "serial at " + std::to_string(baud)) + ", reconnection " +
               (reconnect ? "on" : "off") + ", faults of the " +
               (lineFaults && controllerFaults ? "line and the controller" : lineFaults ? "line" : "controller");
    }
};

// One open of the device and what its event queue brought.
struct Opening {
    VX_CTL_DeviceHandle handle = 0;
    int number = 0;
    uint64_t connectionsAtOpen = 0;
    uint64_t dropsAtOpen = 0;
    std::thread events;
    std::atomic<bool> closing{false};

    std::mutex mutex;
    std::condition_variable changed;
    std::map<VX_CTL_EventType, uint64_t> counts;
    std::vector<std::pair<VX_CTL_EventType, Clock::time_point>> reports;  // loss and remade events
    uint64_t lossReports = 0;   // every report of a loss, 0xF001 or a remade connection
    std::vector<int64_t> flushed;  // writes of flushes that gave 0
    bool lostForGood = false;   // 0xF001: no connection any more
    std::vector<Clock::time_point> notConnected;  // ends of calls that gave 0xF004
    uint64_t timeouts = 0;      // calls that gave 0x0004: their IDs may be held
    uint64_t lateReplies = 0;   // replies that came for no one (0xF00F)
    std::atomic<bool> untriggered{false};  // a group was left for ever
    std::vector<std::pair<uint8_t, Clock::time_point>> triggers;  // groups reported run
    std::vector<int64_t> streamed;  // units of stream frames that gave 0
    // By stream handle, the last end reported: its code and when.
    std::map<uint8_t, std::pair<VX_CTL_Result, Clock::time_point>> streamEnds;
};

// Library events that report a lost connection: 0xF001, and any other event
// of the library's own range that is not a result of a request.
bool reportsLoss(VX_CTL_EventType type) {
    return type == kConnectionLost ||
           (type > 0xF001 && type <= 0xF0FF && type != 0xF004 && type != 0xF00F && type != 0xF010);
}

// Whether the peer that drops every connection is drawn: unless the faults
// are pinned to others with VX_SOAK_FAULTS.
bool refusesFromEnvironment() {
    const char* text = std::getenv("VX_SOAK_FAULTS");
    return !text || !*text || std::string(text).find("refuse") != std::string::npos;
}

class CtlSoak {
public:
    explicit CtlSoak(vxtest::soak::Run& run) : run_(run), recorder_(run.recorder()) {}

    void round(int number, const LineShape& shape, Clock::time_point end);

private:
    struct Caller {
        int thread = 0;
        uint64_t nextSeq = 0;
        bool known = false;  // whether the thread knows what its key holds
        int64_t written = 0;
        uint64_t lossesAtWrite = 0;
        Clock::time_point writtenAt;
    };

    void observe(const vxsim::LoggedFrame& frame);
    bool open(bool mustWork);
    void close();
    void watchEvents(Opening* opening);
    void work(int thread, vxtest::soak::Rng rng, Clock::time_point end);
    void readKnown(Opening& opening, vxtest::soak::Rng& rng, Caller& caller);
    void writeAndRead(Opening& opening, Caller& caller);
    void burst(Opening& opening, vxtest::soak::Rng& rng, Caller& caller);
    void flushBlock(Opening& opening, vxtest::soak::Rng& rng, Caller& caller);
    void group(Opening& opening, vxtest::soak::Rng& rng, Caller& caller);
    void streamer(vxtest::soak::Rng rng, Clock::time_point end);
    // What the stream thread knows of an open of the device: a stream the
    // library may still hold, whose end was not seen, and the handles its
    // opens were given.
    struct Streams {
        int opening = 0;
        VX_CTL_StreamHandle kept = 0;
        std::set<VX_CTL_StreamHandle> given;
    };
    // One stream: opened, fed frames, closed or aborted.
    void stream(const std::shared_ptr<Opening>& held, vxtest::soak::Rng& rng, Streams& streams);
    // The episode's one fault: the connection dropped under a stream opened
    // on it, until `end`.
    void cutUnderStreams(vxtest::soak::Rng rng, Clock::time_point end);
    // The controller's clock for its stream, until `done`.
    void play(vxtest::soak::Rng rng, const std::atomic<bool>& done);
    // A frame call that waits for a stream the controller ended, whose end
    // the line lost: the header's recourse, an abort from another thread.
    void guard(const std::atomic<bool>& done, Clock::time_point roundEnd);
    std::optional<std::pair<VX_CTL_Result, Clock::time_point>> streamEnd(Opening& opening, uint8_t handle,
                                                                         Clock::time_point since);
    // When a call began and what its line held ahead of it then.
    struct Started {
        vxtest::soak::Stopwatch watch;
        milliseconds lineAhead{0};  // on a healthy line
        size_t bytesAhead = 0;
        // Spent meanwhile in the same thread's other calls, each judged on
        // its own: not this call's time.
        milliseconds elsewhere{0};
    };
    Started started(size_t bytes = kExchangeBytes);
    // `afterCancel`: the collection of a request whose group was cancelled
    // first, which gives a cancelled ID's 0x13 or 0xF010 unless its reply
    // came before the cancel; judged as a kind of its own. `room`: a stream
    // frame's wait for the controller to play room for it, instead of a
    // reply; `expected`: a result other than 0 that the call had to give.
    void timed(const std::string& call, const Started& start, size_t ownBytes, VX_CTL_Result result,
               Opening& opening, bool afterCancel = false, milliseconds room = 0ms, bool expected = false);
    bool faulted(Clock::time_point from, Clock::time_point to) const;
    std::string recentFaults(Clock::time_point to) const;
    // A request that had ID `id` by `by` at the latest.
    struct Holder {
        int id = 0;
        Clock::time_point by;
    };
    // A call given a reply not its own, whose request was one of `holders`:
    // what the header documents only where the controller made an extra
    // reply of such an ID (a copy, or one later than the quarantine where
    // IDs are freed by order). That reply shifts the replies of its ID by
    // one, request after request, for as long as each comes while the ID
    // is held again, however long that is; a copy reaches a request only
    // once every ID free before its ID was given out.
    void ownValue(const std::string& call, const std::vector<Holder>& holders, const std::string& detail);
    // The requests of `key` (a write's with `value`) that the controller
    // took since `since`, for a call that does not tell its ID: its own
    // alone where the key or value is the call's alone.
    std::vector<Holder> takenIds(uint32_t key, std::optional<int64_t> value, Clock::time_point since);
    void extraReply(const vxsim::Gen2Endpoint::ExtraReply& extra);
    // Whether an extra reply of one of `holders`' IDs may still come or shift.
    bool extraPending(const std::vector<Holder>& holders);
    // The read of `key` under `id`, begun at `since` and given its ID by
    // `by`, which gave `result` and `value`.
    void ownRead(const std::string& call, Clock::time_point since, Clock::time_point by, VX_CTL_RequestID id,
                 uint32_t key, VX_CTL_Result result, int64_t value);
    // The read of `key` under `id`, begun at `since`, had its own reply: the
    // extra replies of the ID out before it began have come, unless one of
    // them may have carried the same (a read of that key went before it).
    void ownReplyCame(int id, uint32_t key, Clock::time_point since);
    uint64_t losses(Opening& opening);
    uint64_t lossesDue(const Opening& opening) const;
    bool runReported(Opening& opening, VX_CTL_TransmitHandle handle, Clock::time_point closed);
    bool lossLately(Opening& opening, Clock::time_point since);
    void judge(Opening& opening, Clock::time_point closedAt);
    std::unique_ptr<vxtest::soak::ControllerFaults> controllerFaults(int number);
    std::unique_ptr<vxtest::soak::ControllerFaults> episodeFaults(int number);
    void keepFault(const vxsim::LineFault& fault, milliseconds length, const std::atomic<bool>& done);
    // Serial with reconnection on, where thread 0's blocks may be larger
    // than what the pseudo-terminal holds (they are cut midway then).
    bool blocksOutgrowTheLine() const {
        return !shape_.tcp && shape_.reconnect && shape_.largestBlock * kWriteFrame > kPtyHolds + 4096;
    }
    struct Refusal {
        Clock::time_point at;
        bool whole = false;  // held until the reconnection gives up
        milliseconds length{0};
        bool reset = false;
    };
    bool refusingPeer(const std::shared_ptr<Opening>& opening, const Refusal& refusal,
                      vxsim::LineFaultSchedule::Options& faults, int number);
    void judgeReportsOnce(const Opening& opening);

    vxtest::soak::Run& run_;
    vxtest::soak::Recorder& recorder_;
    vxtest::soak::HangWatch hangs_{recorder_};
    LineShape shape_;
    // The TCP connection the last stream was opened on, as the proxy numbers it.
    std::atomic<uint64_t> streamConnection_{0};
    std::unique_ptr<vxsim::Gen2Simulator> sim_;
    std::unique_ptr<vxtest::soak::FaultyLine> line_;

    std::mutex framesMutex_;
    std::map<int64_t, int> arrived_;
    // The reads and writes the controller took lately, oldest first.
    struct Taken {
        Clock::time_point at;
        int id = 0;
        uint32_t key = 0;
        bool write = false;
        int64_t value = 0;  // a write's
    };
    std::deque<Taken> taken_;
    std::map<int64_t, int> unitsArrived_;  // stream units, by number
    std::condition_variable takenChanged_;
    // By request ID, when each extra reply of it went out, until a request
    // of the ID is seen to have its own (an ID without one has no entry):
    // for this TCP open, or this serial port.
    struct Extra {
        Clock::time_point made;  // with the reply it copies, or late
        Clock::time_point out;
        bool copy = false;
    };
    std::mutex extrasMutex_;
    std::map<int, std::vector<Extra>> extras_;
    // By request ID, when each reply the controller sent late (by less than
    // the quarantine) goes out.
    std::map<int, std::vector<Clock::time_point>> lateOut_;
    // By request ID, when a thread began to collect or cancel each request
    // of the ID it was told: the ID came free no sooner.
    std::map<int, std::vector<Clock::time_point>> letGo_;
    void letGo(int id);

    std::shared_timed_mutex openingMutex_;
    std::condition_variable_any openingChanged_;
    std::shared_ptr<Opening> opening_;
    int openings_ = 0;
    bool stopping_ = false;
    std::unique_ptr<vxtest::soak::ControllerFaults> controller_;
    // Writes of flushes in progress, and when the healthy line is done
    // with every flushed block.
    std::mutex aheadMutex_;
    size_t bytesInFlight_ = 0;
    Clock::time_point lineBusyUntil_;
    std::atomic<uint64_t> pendingIds_{0};  // requests of windows and groups not yet collected
    // When each request that takes an ID began, and the most IDs that may
    // be in use from each moment on: every request of this round (on TCP,
    // of this open) that did not give 0, or was cancelled, counts as still
    // holding its ID, and each thread in a call as holding one.
    struct Mark {
        Clock::time_point at;
        uint64_t inUse = 0;
        bool request = false;
    };
    std::mutex requestsMutex_;
    std::vector<Mark> marks_;
    std::atomic<uint64_t> mayHold_{0};
    void mark(bool request);
    void requested() { mark(true); }
    void inUseRose() { mark(false); }
    // The requests that began in [from, to], and the most IDs in use then.
    size_t requestsBetween(Clock::time_point from, Clock::time_point to);
    uint64_t inUseBetween(Clock::time_point from, Clock::time_point to);
    void pace(vxtest::soak::Rng& rng);
    // A refusing peer is on the line: the calls' own line cuts stay off.
    std::atomic<bool> refusing_{false};
    // Calls of each kind outside fault windows, and those that gave 0.
    std::mutex cleanMutex_;
    std::map<std::string, std::pair<uint64_t, uint64_t>> clean_;
    uint64_t roundCalls_ = 0;
    // What the line had lost when the device last opened.
    uint64_t lostAtLastOpen_ = 0;
    // When the controller last ran each stream handle dry, and how many
    // units a tick it plays of each.
    std::mutex dryMutex_;
    std::map<uint8_t, Clock::time_point> ranDry_;
    std::map<uint8_t, PlayRate> playRate_;
    PlayRate playRate(VX_CTL_StreamHandle handle);
    // When the controller ran `handle` dry, if it did since `since`.
    std::optional<Clock::time_point> ranDrySince(VX_CTL_StreamHandle handle, Clock::time_point since);
    std::atomic<int64_t> nextUnit_{0};
    // Spans in which a controller that finds frames by their length was out
    // of step (the line lost bytes inside a frame), each until it came back
    // or was switched off and on; the last may still run.
    struct OutOfStep {
        Clock::time_point from;
        std::optional<Clock::time_point> to;
    };
    mutable std::mutex framingMutex_;
    std::vector<OutOfStep> outOfStep_;
    // The guard thread's view of the controller's framing.
    uint64_t framingUpstream_ = 0;
    std::optional<Clock::time_point> unfinishedIdleSince_;
    void watchFraming();
    bool outOfStepBetween(Clock::time_point from, Clock::time_point to) const;
    // The stream thread's frame call while it runs, for the guard.
    struct Waiting {
        std::shared_ptr<Opening> opening;
        VX_CTL_StreamHandle handle = 0;
        Clock::time_point opened;  // the stream's
        uint64_t lossesAtOpen = 0;
        std::optional<Clock::time_point> endedSince{};  // the controller's stream seen ended
        std::optional<Started> aborted{};  // by the guard, its last abort
        std::optional<VX_CTL_Result> abortGave{};  // once that abort returned
        vxtest::soak::HangWatch::Call* watch = nullptr;  // the frame call's
        Clock::time_point openReturned;
        uint64_t connection = 0;  // the proxy's, a TCP stream's
        bool lossTold = false;  // its wait past a loss report, as a violation
    };
    std::mutex waitingMutex_;
    std::optional<Waiting> waiting_;
    // Whether the guard may abort the waiting frame's stream now: the
    // controller ended it, its report was lost, and no loss explains it.
    bool mayAbort(Waiting& waiting);
    // A connection given up ends the stream in the library itself: its
    // waiting frame returns before the loss is reported.
    void heedsLoss(Waiting& waiting);
    // The report of the loss of the TCP connection a stream was opened on,
    // once it came. (A report after the open may be of an outage the open's
    // request waited through; a serial line's give-up the soak cannot see.)
    std::optional<Clock::time_point> lossSinceOpen(Opening& opening, uint64_t lossesAtOpen,
                                                   Clock::time_point openReturned, uint64_t connection);

public:
    // Outside fault windows each kind of call gave 0 at least kCleanShare of
    // the time; a kind with too few such calls is reported as unjudged.
    void judgeShares();
};

void CtlSoak::judgeShares() {
    std::lock_guard lock(cleanMutex_);
    for (const auto& [kind, counts] : clean_) {
        const auto& [calls, ok] = counts;
        recorder_.fault("outside fault windows " + kind + " gave 0", ok);
        recorder_.fault("outside fault windows " + kind + " calls", calls);
        if (calls >= kCleanCallsToJudge && static_cast<double>(ok) < kCleanShare * static_cast<double>(calls))
            recorder_.violation("outside fault windows each kind of call gives 0 at least " +
                                    std::to_string(static_cast<int>(kCleanShare * 100)) + " % of the time",
                                kind, "gave 0 in " + std::to_string(ok) + " of " + std::to_string(calls) + " calls");
    }
}

// Keeps `fault` on the line for `length` or until `done`, putting it on
// again whenever a step of the schedule took it off; the line then passes
// until the schedule's next step.
void CtlSoak::keepFault(const vxsim::LineFault& fault, milliseconds length, const std::atomic<bool>& done) {
    const auto until = Clock::now() + length;
    while (!done && Clock::now() < until) {
        const auto put = Clock::now();
        const auto left = std::chrono::duration_cast<milliseconds>(until - put);
        line_->inject(fault, left);
        vxtest::waitUntil([&] { return done || line_->lastStepAt() > put; }, left);
    }
    line_->inject(vxsim::LineFault::pass(), 0ms);
}

void CtlSoak::observe(const vxsim::LoggedFrame& frame) {
    if (frame.accepted && frame.command == gen2::command::kStreamFrame) {
        // Header, type and stream handle, then the units up to the padding.
        std::lock_guard lock(framesMutex_);
        for (size_t at = 5; at + kStreamUnit + 4 <= frame.bytes.size() && frame.bytes[at] == kUnitMark;
             at += kStreamUnit) {
            int64_t unit = 0;
            for (size_t b = 8; b >= 1; --b) unit = (unit << 8) | frame.bytes[at + b];
            if (++unitsArrived_[unit] == 2)
                recorder_.violation("no frame reaches the controller twice", "a stream frame",
                                    "unit " + std::to_string(unit) + " reached the controller twice");
        }
        return;
    }
    const bool write = frame.command == gen2::command::kWriteProperty && !frame.values.empty();
    if (!frame.accepted || frame.requestId < 0 || !(write || frame.command == gen2::command::kReadProperty)) return;
    std::lock_guard lock(framesMutex_);
    taken_.push_back({frame.at, frame.requestId, frame.key, write, write ? frame.values.front() : 0});
    while (frame.at - taken_.front().at > kTakenKept) taken_.pop_front();
    takenChanged_.notify_all();
    if (!write || frame.key < kOwnBase || frame.key >= kOwnBase + kThreads) return;
    const int64_t value = frame.values.front();
    if (++arrived_[value] == 2)
        recorder_.violation("no frame reaches the controller twice", "a write of thread " +
                                                                       std::to_string(threadOfValue(value)),
                            "value " + std::to_string(value & 0xFFFFFFFFFFLL) + " reached the controller twice");
}

CtlSoak::Started CtlSoak::started(size_t bytes) {
    Started start;
    std::lock_guard lock(aheadMutex_);
    start.bytesAhead = bytesInFlight_;
    const auto now = start.watch.start();
    start.lineAhead = std::max(lineBusyUntil_ > now ? std::chrono::duration_cast<milliseconds>(lineBusyUntil_ - now)
                                                    : 0ms,
                               shape_.lineTime(bytesInFlight_, shape_.nominal));
    // What this call puts on the line is ahead of the calls after it.
    lineBusyUntil_ = std::max(lineBusyUntil_, start.watch.start()) + shape_.lineTime(bytes, shape_.nominal);
    return start;
}

// Whether a fault of the line or of the controller ran in [from, to] or
// shortly before.
bool CtlSoak::faulted(Clock::time_point from, Clock::time_point to) const {
    return line_->faultedBetween(from - kSettle - shape_.timeout, to) || outOfStepBetween(from - kSettle, to) ||
           (controller_ && controller_->activeBetween(from - kSettle, to));
}

// Each call is held to its own bound: the reply time, the line time of what
// the healthy line held ahead of it and of its own bytes, and the slack.
// A fault near it adds the send time-out, that line time at the slowest
// rate, one reply time of waiting for a free request ID and the worker's
// turn; a fault that may have ended the connection adds the reconnection.
void CtlSoak::timed(const std::string& call, const Started& start, size_t ownBytes, VX_CTL_Result result,
                    Opening& opening, bool afterCancel, milliseconds room, bool expected) {
    const std::string kind = call.substr(0, call.find(' ')) + (afterCancel ? " after its group's cancel" : "");
    recorder_.call(kind, static_cast<int>(result));
    const auto began = start.watch.start();
    const auto end = Clock::now();
    const auto took = start.watch.elapsed() - start.elsewhere;
    const bool faultNear = faulted(began, end);
    uint64_t held = 0;
    {
        std::lock_guard lock(opening.mutex);
        if (result == VX_CTL_COMMUNICATION_FAILED) opening.notConnected.push_back(end);
        if (result == VX_CTL_TIMEOUT) ++opening.timeouts;
        held = opening.timeouts > opening.lateReplies ? opening.timeouts - opening.lateReplies : 0;
    }
    // IDs held for replies that may still come leave the pool dry: a call
    // may then wait one reply time for an ID.
    const bool poolMayBeDry = held + pendingIds_.load() + kThreads >= kIds;
    // A request that did not give 0 may hold its ID for a reply still to come.
    static const std::set<std::string> kTakesId = {"VX_CTL_GetProperty_i64", "VX_CTL_SetProperty_i64",
                                                   "VX_CTL_RequestReadProperty", "VX_CTL_ReadProperty_i64",
                                                   "VX_CTL_WaitForWrite", "VX_CTL_OpenStream", "VX_CTL_CloseStream",
                                                   "VX_CTL_AbortStream"};
    if (result != VX_CTL_OK && kTakesId.contains(call.substr(0, call.find(' ')))) {
        ++mayHold_;
        inUseRose();
    }
    // A stream's status comes as any answer does, within a reply time.
    milliseconds bound = kReplyTime + room + start.lineAhead + shape_.lineTime(ownBytes, shape_.nominal) + kSlack;
    std::string why = room > 0ms ? "room played, a status, line" : "reply time, line";
    if (faultNear || poolMayBeDry) {
        bound += kReplyTime;
        why += ", a wait for a request ID";
    }
    if (faultNear) {
        bound += shape_.timeout + shape_.lineTime(start.bytesAhead + ownBytes, shape_.slowest) + kWorker;
        why += ", a fault near it";
        // A frame waits for statuses that the faults hold back, however long.
        if (room > 0ms) {
            bound += line_->faultTimeBetween(began - kSettle, end);
            why += " and its length";
        }
    }
    const bool mayHaveLost = line_->lineStoppedBetween(began - kReconnection, end, shape_.timeout) ||
                             (controller_ && controller_->stoppedBetween(began - kReconnection, end));
    if (shape_.reconnect && mayHaveLost) {
        bound += kReconnection;
        why += ", a reconnection";
    }
    if (took > bound)
        recorder_.violation("every call ends within its bound", call + " on open " + std::to_string(opening.number),
                            "took " + std::to_string(took.count()) + " ms" +
                                (start.elsewhere > 0ms ? " (and " + std::to_string(start.elsewhere.count()) +
                                                             " ms in the thread's other calls)"
                                                       : std::string()) +
                                ", bound " + std::to_string(bound.count()) +
                                " ms (" + why + "), result " + hex(result) + "; faults:" + recentFaults(end));
    // Outside fault windows each kind of call gives 0 (a dry pool of IDs
    // held for replies still owed is the controller's doing too). A reply
    // time counts from the send, which a serial port takes into its queue
    // at once: a request behind more than half a reply time of the line
    // (a block flushed on a slow line) may time out before it reaches the
    // controller, as VeltraxCTL.h says.
    const bool outsideFaults = !faultNear && !mayHaveLost && !poolMayBeDry && kind != "VX_CTL_CancelOutputBuffer";
    if (outsideFaults && start.lineAhead >= kReplyTime / 2) {
        recorder_.fault("outside fault windows calls behind more than half a reply time of the line");
    } else if (outsideFaults) {
        std::lock_guard lock(cleanMutex_);
        auto& [calls, ok] = clean_[kind];
        ++calls;
        if (result == VX_CTL_OK || expected ||
            (afterCancel && (result == VX_CTL_INVALID_PARAMETER || result == VX_CTL_CANCELED)))
            ++ok;
    }
    std::lock_guard lock(cleanMutex_);
    ++roundCalls_;
}

// A wrong value is a broken promise, unless an extra reply of its ID
// explains it: that case the header documents, and it is counted and
// printed. A copy comes of a reply the controller made, and its ID came free
// after that; every ID then free was given out before the request that had
// the ID again, by `by`.
void CtlSoak::ownValue(const std::string& call, const std::vector<Holder>& holders, const std::string& detail) {
    std::string idsText;
    for (const Holder& holder : holders) idsText += (idsText.empty() ? "" : ", ") + std::to_string(holder.id);
    const std::string where = holders.empty() ? "; the controller took no such request"
                                              : "; request ID " + idsText;
    bool excused = false;
    std::string early;
    {
        std::lock_guard lock(extrasMutex_);
        for (const Holder& holder : holders) {
            const auto found = extras_.find(holder.id);
            if (found == extras_.end()) continue;
            // The ID came free last after its previous request was let go.
            Clock::time_point went = Clock::time_point::min();
            for (const Clock::time_point at : letGo_[holder.id])
                if (at < holder.by) went = std::max(went, at);
            for (const Extra& extra : found->second) {
                const Clock::time_point from = std::max(extra.made, went);
                const size_t made = requestsBetween(from, holder.by);
                const uint64_t free = kIds - std::min(kIds, inUseBetween(from, holder.by));
                excused = excused || !extra.copy || made + kCallers >= free;
                if (extra.copy && made + kCallers < free)
                    early = "; ID " + std::to_string(holder.id) + " came free at the earliest " +
                            std::to_string(std::chrono::duration_cast<milliseconds>(holder.by - from).count()) +
                            " ms before the request had it (a copy made " +
                            std::to_string(std::chrono::duration_cast<milliseconds>(holder.by - extra.made).count()) +
                            " ms before), " + std::to_string(made) + " requests began between, " +
                            std::to_string(free) + " IDs were free at the least";
            }
        }
    }
    if (excused) {
        recorder_.fault("values of another request of the ID after an extra reply of it");
        std::fprintf(stdout, "a value of another request of the ID after an extra reply of it: %s: %s%s\n",
                     call.c_str(), detail.c_str(), where.c_str());
        return;
    }
    if (!early.empty()) {
        recorder_.violation("a reply sent twice completes only a request given its ID after every ID free "
                            "before it",
                            call, detail + early + "; faults:" + recentFaults(Clock::now()));
        return;
    }
    recorder_.violation("a call that gives 0 gives its own request's value", call,
                        detail + where + "; faults:" + recentFaults(Clock::now()));
}

void CtlSoak::letGo(int id) {
    std::lock_guard lock(extrasMutex_);
    auto& went = letGo_[id];
    std::erase_if(went, [&](Clock::time_point at) { return at < Clock::now() - kTakenKept; });
    went.push_back(Clock::now());
}

bool CtlSoak::extraPending(const std::vector<Holder>& holders) {
    std::lock_guard lock(extrasMutex_);
    return std::any_of(holders.begin(), holders.end(), [&](const Holder& holder) { return extras_.contains(holder.id); });
}

void CtlSoak::extraReply(const vxsim::Gen2Endpoint::ExtraReply& extra) {
    // IDs are freed by order: a reply later than the quarantine meets its
    // ID given out again.
    std::lock_guard lock(extrasMutex_);
    if (extra.late > 0ms && extra.late <= kQuarantine) {
        auto& late = lateOut_[extra.requestId];
        std::erase_if(late, [&](Clock::time_point out) { return out < Clock::now() - kQuarantine; });
        late.push_back(extra.at);
        return;
    }
    extras_[extra.requestId].push_back({Clock::now(), extra.at, extra.late == 0ms});
}

std::vector<CtlSoak::Holder> CtlSoak::takenIds(uint32_t key, std::optional<int64_t> value, Clock::time_point since) {
    const bool alone = value || key >= kReadBase;
    std::vector<Holder> holders;
    auto find = [&] {
        holders.clear();
        for (auto taken = taken_.rbegin(); taken != taken_.rend() && taken->at >= since; ++taken)
            if (taken->key == key && taken->write == value.has_value() && (!value || taken->value == *value))
                holders.push_back({taken->id, taken->at});
        return !holders.empty();
    };
    // A reply not its own may come before the request has crossed a slow
    // line, behind other requests of its key: all those taken as long as a
    // block ahead of it may take count, unless one names an extra reply.
    std::unique_lock lock(framesMutex_);
    takenChanged_.wait_for(lock, kReplyTime + shape_.lineTime(kLargestBlock * kWriteFrame, shape_.slowest),
                           [&] { return find() && (alone || extraPending(holders)); });
    return holders;
}

void CtlSoak::ownReplyCame(int id, uint32_t key, Clock::time_point since) {
    Clock::time_point oldest = Clock::time_point::max();
    {
        std::lock_guard lock(extrasMutex_);
        const auto found = extras_.find(id);
        if (found == extras_.end()) return;
        for (const Extra& extra : found->second) oldest = std::min(oldest, extra.made);
    }
    {
        // The reply of a read of the same key of this ID, shifted onto it,
        // looks like its own.
        std::lock_guard lock(framesMutex_);
        for (auto taken = taken_.rbegin(); taken != taken_.rend() && taken->at >= oldest - kSettle; ++taken)
            if (taken->id == id && taken->key == key && !taken->write && taken->at < since) return;
    }
    // On one line replies come in the order they went out: an extra reply
    // out before this request began came before its own. But an extra
    // reply may have been taken by a request that no one awaited, whose own
    // late reply then carries the shift on after this one's.
    std::lock_guard lock(extrasMutex_);
    const auto found = extras_.find(id);
    if (found == extras_.end()) return;
    if (const auto late = lateOut_.find(id);
        late != lateOut_.end() && std::any_of(late->second.begin(), late->second.end(),
                                              [&](Clock::time_point out) { return out >= since - kSettle; }))
        return;
    std::erase_if(found->second, [&](const Extra& extra) { return extra.out < since - kSettle; });
    if (found->second.empty()) extras_.erase(found);
}

void CtlSoak::ownRead(const std::string& call, Clock::time_point since, Clock::time_point by, VX_CTL_RequestID id,
                      uint32_t key, VX_CTL_Result result, int64_t value) {
    if (result == VX_CTL_OK && value == knownValue(key)) return ownReplyCame(static_cast<int>(id), key, since);
    if (result != VX_CTL_OK && result != VX_CTL_UNEXPECTED_PACKET) return;
    ownValue(call, {{static_cast<int>(id), by}},
             result == VX_CTL_OK
                 ? "gave " + std::to_string(value) + ", the key holds " + std::to_string(knownValue(key))
                 : "a read was answered by a completion (0xF00F)");
}

std::string CtlSoak::recentFaults(Clock::time_point to) const {
    std::string text = line_->near(to);
    if (controller_) text += controller_->near(to);
    return text.empty() ? " none" : text;
}

// A connection retired shortly before may still deliver what it carried
// (a half-closed peer reads on), after what the new one carried.
bool CtlSoak::lossLately(Opening& opening, Clock::time_point since) {
    std::lock_guard lock(opening.mutex);
    return !opening.reports.empty() && opening.reports.back().second > since - kRetiredDelivers;
}

// A new TCP connection counts as made once something came on it or it
// stayed up a second; one lost before that is part of the same outage.
// Each outage is reported once a connection is made again, or at the end of
// the reconnection budget. Only connections whose side of that second is
// clear count.
uint64_t CtlSoak::lossesDue(const Opening& opening) const {
    const auto now = Clock::now();
    auto made = [&](const vxsim::LineProxyConnection& connection) {
        const auto end = connection.ended.value_or(now);
        return end - connection.opened >= kProbation + kSlack ||
               (connection.firstToClient && end - *connection.firstToClient >= kSlack);
    };
    uint64_t due = 0;
    std::optional<Clock::time_point> outage;  // since the loss of a made connection
    for (const auto& connection : line_->proxy().connections()) {
        if (connection.number < opening.connectionsAtOpen) continue;
        if (!made(connection)) continue;
        if (outage) ++due;  // reported as this one was made
        outage = connection.ended;
    }
    if (outage && now - *outage >= kReconnection + kSlack) ++due;
    return due;
}

// Whether the run of the group under `handle` closed at `closed` was
// reported within a reply time and the slack.
bool CtlSoak::runReported(Opening& opening, VX_CTL_TransmitHandle handle, Clock::time_point closed) {
    std::unique_lock lock(opening.mutex);
    return opening.changed.wait_until(lock, Clock::now() + kReplyTime + kSlack, [&] {
        return std::any_of(opening.triggers.begin(), opening.triggers.end(),
                           [&](const auto& trigger) { return trigger.first == handle && trigger.second >= closed; });
    });
}

uint64_t CtlSoak::losses(Opening& opening) {
    std::lock_guard lock(opening.mutex);
    return opening.lossReports;
}

void CtlSoak::mark(bool request) {
    std::lock_guard lock(requestsMutex_);
    marks_.push_back({Clock::now(), mayHold_.load() + pendingIds_.load() + kCallers, request});
}

size_t CtlSoak::requestsBetween(Clock::time_point from, Clock::time_point to) {
    std::lock_guard lock(requestsMutex_);
    auto at = std::lower_bound(marks_.begin(), marks_.end(), from,
                               [](const Mark& mark, Clock::time_point time) { return mark.at < time; });
    return static_cast<size_t>(std::count_if(at, marks_.end(), [&](const Mark& mark) {
        return mark.request && mark.at <= to;
    }));
}

uint64_t CtlSoak::inUseBetween(Clock::time_point from, Clock::time_point to) {
    std::lock_guard lock(requestsMutex_);
    auto at = std::lower_bound(marks_.begin(), marks_.end(), from,
                               [](const Mark& mark, Clock::time_point time) { return mark.at < time; });
    // What was in use at `from` is the last mark's before it.
    uint64_t most = at == marks_.begin() ? kCallers : std::prev(at)->inUse;
    for (; at != marks_.end() && at->at <= to; ++at) most = std::max(most, at->inUse);
    return most;
}

// On a roomy pool requests go out a few dozen a second: a repeat then meets
// its ID given out again only where the library hands it out early.
void CtlSoak::pace(vxtest::soak::Rng& rng) {
    if (shape_.episode == Episode::Repeat) std::this_thread::sleep_for(rng.millis(50, 150));
}

void CtlSoak::readKnown(Opening& opening, vxtest::soak::Rng& rng, Caller& caller) {
    const uint32_t key = readKey(caller.thread, caller.nextSeq++);
    int64_t value = 0;
    pace(rng);
    requested();
    const Started start = started();
    const VX_CTL_Result result = VX_CTL_GetProperty_i64(opening.handle, 0, key, &value, nullptr);
    const std::string call = "VX_CTL_GetProperty_i64 of " + hex(key) + " by thread " + std::to_string(caller.thread);
    timed(call, start, 0, result, opening);
    if (result != VX_CTL_OK && result != VX_CTL_UNEXPECTED_PACKET) return;
    // The controller took the request with its ID before it answered it.
    const std::vector<Holder> own = takenIds(key, std::nullopt, start.watch.start());
    if (result == VX_CTL_OK && value == knownValue(key)) {
        if (!own.empty()) ownReplyCame(own.front().id, key, start.watch.start());
        return;
    }
    ownValue(call, own,
             result == VX_CTL_OK
                 ? "gave " + std::to_string(value) + ", the key holds " + std::to_string(knownValue(key))
                 : "a read was answered by a completion (0xF00F)");
}

void CtlSoak::writeAndRead(Opening& opening, Caller& caller) {
    const int64_t value = static_cast<int64_t>((static_cast<uint64_t>(caller.thread + 1) << 40) | caller.nextSeq++);
    const uint32_t key = ownKey(caller.thread);
    const std::string who = " by thread " + std::to_string(caller.thread);
    requested();
    Started start = started();
    const uint64_t lossesBefore = losses(opening);
    VX_CTL_Result result = VX_CTL_SetProperty_i64(opening.handle, 0, key, value);
    timed("VX_CTL_SetProperty_i64" + who, start, 0, result, opening);
    if (result == VX_CTL_INVALID_PACKET)
        ownValue("VX_CTL_SetProperty_i64" + who, takenIds(key, value, start.watch.start()),
                 "a write was completed by a read's reply (0x10)");
    if (result == VX_CTL_OK) {
        caller.known = true;
        caller.written = value;
        caller.writtenAt = start.watch.start();
        caller.lossesAtWrite = lossesBefore;
    } else {
        caller.known = false;
    }

    int64_t read = 0;
    requested();
    start = started();
    result = VX_CTL_GetProperty_i64(opening.handle, 0, key, &read, nullptr);
    const std::string call = "VX_CTL_GetProperty_i64 of " + hex(key) + who;
    timed(call, start, 0, result, opening);
    if (result != VX_CTL_OK) {
        caller.known = false;
        return;
    }
    const bool known = caller.known;
    const int64_t expected = caller.written;
    if (threadOfValue(read) != caller.thread && read != 0)
        ownValue(call, takenIds(key, std::nullopt, start.watch.start()),
                 "read " + std::to_string(read) + ", a value this thread never wrote");
    else if (known && expected != read && losses(opening) == caller.lossesAtWrite &&
             !lossLately(opening, caller.writtenAt) &&
             !extraPending(takenIds(key, std::nullopt, start.watch.start())))
        recorder_.violation("a read after a write on the same thread agrees with it", call,
                            "read #" + std::to_string(read & 0xFFFFFFFFFFLL) + " after writing #" +
                                std::to_string(expected & 0xFFFFFFFFFFLL) + " with no loss between");
}

// Keeps a window of asynchronous reads in flight for a while, collecting the
// oldest and asking again: on a held line the windows soon take every
// request ID, so IDs are given out again as soon as they are free.
void CtlSoak::burst(Opening& opening, vxtest::soak::Rng& rng, Caller& caller) {
    struct Pending {
        VX_CTL_RequestID id;
        uint32_t key;
        Started since;
        Clock::time_point sentBy;  // its request returned: it went out before
    };
    std::deque<Pending> pending;
    // Collected requests stay taken until their read: all windows together
    // stay below the 239 IDs, or a thread waiting for an ID while holding
    // uncollected ones could wait for ever.
    size_t window = std::min(static_cast<size_t>(rng.between(8, caller.thread >= 2 ? 100 : 16)), shape_.window());
    // A busy pool: the windows together keep nearly every ID taken; a roomy one: a few.
    if (shape_.episode == Episode::SlowKey || shape_.episode == Episode::DryPool)
        window = static_cast<size_t>(rng.between(40, 58));
    if (shape_.episode == Episode::Repeat) window = static_cast<size_t>(rng.between(2, 8));
    const auto until = Clock::now() + rng.millis(200, 3000);
    const std::string who = " by thread " + std::to_string(caller.thread);
    // With reconnection on TCP the connection is now and then dropped while
    // a window is in flight, and the reconnection's connects go unanswered
    // for longer than a reply time: the reads still end at their own
    // deadlines, whatever the worker waits for.
    const bool cut = shape_.tcp && shape_.reconnect && caller.thread >= 2 && shape_.timeout > kReplyTime &&
                     rng.chance(0.6);
    std::atomic<bool> collected{false};
    std::thread cutter;
    bool asking = true;
    while (asking || !pending.empty()) {
        asking = asking && Clock::now() < until;
        while (asking && pending.size() < window) {
            const uint32_t key = anyKnownKey(rng);
            VX_CTL_RequestID id = 0;
            pace(rng);
            requested();
            const Started start = started();
            const VX_CTL_Result result = VX_CTL_RequestReadProperty(opening.handle, 0, key, &id, 0);
            timed("VX_CTL_RequestReadProperty of " + hex(key) + who, start, 0, result, opening);
            // 0x0004 only when no ID came free: sent nothing, after at most
            // one reply time of waiting.
            if (result == VX_CTL_TIMEOUT && start.watch.elapsed() > kReplyTime + kSlack)
                recorder_.violation("every call ends within its bound",
                                    "VX_CTL_RequestReadProperty of " + hex(key) + who + " on open " +
                                        std::to_string(opening.number),
                                    "gave 0x4 (no request ID free) after " +
                                        std::to_string(start.watch.elapsed().count()) + " ms, bound " +
                                        std::to_string((kReplyTime + kSlack).count()) + " ms (one reply time); faults:" +
                                        recentFaults(Clock::now()));
            if (result != VX_CTL_OK) {
                asking = false;
                break;
            }
            ++pendingIds_;
            inUseRose();
            pending.push_back({id, key, start, Clock::now()});
        }
        if (cut && !refusing_ && !cutter.joinable() && !pending.empty()) {
            cutter = std::thread([this, &collected] {
                line_->inject(vxsim::LineFault::drop(0), 100ms);
                keepFault(vxsim::LineFault::unanswered(), shape_.timeout + 1000ms, collected);
            });
        }
        if (pending.empty()) break;
        const Pending request = pending.front();
        pending.pop_front();
        letGo(request.id);
        if (rng.chance(0.05)) {
            // Dropped instead: its reply, when it comes, completes nothing.
            const Started start = started(0);
            const VX_CTL_Result result = VX_CTL_CancelRequest(opening.handle, request.id);
            ++mayHold_;
            inUseRose();
            --pendingIds_;
            timed("VX_CTL_CancelRequest (ID " + std::to_string(request.id) + ")" + who, start, 0, result, opening);
            continue;
        }
        int64_t value = 0;
        size_t size = 1;
        const auto collecting = Clock::now();
        const VX_CTL_Result result = VX_CTL_ReadProperty_i64(opening.handle, request.id, &value, &size);
        --pendingIds_;
        const std::string call = "VX_CTL_ReadProperty_i64 of " + hex(request.key) + " (ID " +
                                 std::to_string(request.id) + ")" + who;
        // Counted from the request, which the reply time runs from, but for
        // the thread's later requests and older reads made meanwhile: each
        // of those may wait up to a reply time for an ID or its reply, so
        // together they may keep a window's oldest reads from collection
        // for several reply times.
        Started since = request.since;
        since.elsewhere = std::chrono::duration_cast<milliseconds>(collecting - request.sentBy);
        timed(call, since, 0, result, opening);
        // Its request went out before it returned: the wait ends at the
        // request's own deadline, whatever the line or the worker does.
        const auto due = std::max(collecting, request.sentBy + kReplyTime) + kSlack;
        if (const auto now = Clock::now(); now > due)
            recorder_.violation(
                "every call ends within its bound", call + " on open " + std::to_string(opening.number),
                "ended " + std::to_string(std::chrono::duration_cast<milliseconds>(now - request.sentBy).count()) +
                    " ms after its request returned, " +
                    std::to_string(std::chrono::duration_cast<milliseconds>(now - due).count()) +
                    " ms past its own deadline (the reply time after its send) and the slack, result " + hex(result) +
                    "; faults:" + recentFaults(now));
        ownRead(call, request.since.watch.start(), request.sentBy, request.id, request.key, result, value);
    }
    collected = true;
    if (cutter.joinable()) cutter.join();
}

void CtlSoak::flushBlock(Opening& opening, vxtest::soak::Rng& rng, Caller& caller) {
    const std::string who = " by thread " + std::to_string(caller.thread);
    VX_CTL_TransmitHandle buffer = 0;
    Started start = started(0);
    VX_CTL_Result result = VX_CTL_CreateOutputBuffer(opening.handle, &buffer);
    timed("VX_CTL_CreateOutputBuffer" + who, start, 0, result, opening);
    if (result != VX_CTL_OK) return;
    // Where a block can outgrow the pseudo-terminal, thread 0's mostly do.
    const size_t least = caller.thread == 0 && blocksOutgrowTheLine() ? shape_.largestBlock * 3 / 4 : 10;
    const size_t writes = static_cast<size_t>(rng.between(
        static_cast<int64_t>(least),
        static_cast<int64_t>(caller.thread == 0 ? shape_.largestBlock : shape_.largestSmallBlock)));
    const uint32_t key = ownKey(caller.thread);
    std::vector<int64_t> values;
    size_t collected = 0;
    for (; collected < writes; ++collected) {
        const int64_t value = static_cast<int64_t>((static_cast<uint64_t>(caller.thread + 1) << 40) | caller.nextSeq++);
        result = VX_CTL_RequestWriteProperty_i64(opening.handle, 0, key, value, nullptr, buffer);
        if (result != VX_CTL_OK) break;
        values.push_back(value);
    }
    caller.known = false;
    const bool flushing = collected == writes;
    const size_t bytes = flushing ? writes * kWriteFrame : 0;
    start = started(bytes);
    {
        std::lock_guard lock(aheadMutex_);
        bytesInFlight_ += bytes;
    }
    // With reconnection on, the line often stops inside a block larger than
    // the line's buffers, once part of it has passed: TCP slowed and then
    // dropped, serial held (its send then fails). The frames before the
    // stop may have run, and none may run twice.
    std::thread cutter;
    std::atomic<bool> flushReturned{false};
    // On serial only a block larger than what the pseudo-terminal holds
    // can fail midway: every such block is cut, with or without the
    // round's other line faults.
    const bool cuttable = shape_.tcp ? shape_.lineFaults && bytes > 4096 && rng.chance(0.5) : bytes > kPtyHolds + 4096;
    if (flushing && shape_.reconnect && cuttable && !refusing_) {
        // On serial early, while more than the pseudo-terminal holds is left.
        const auto after = shape_.tcp ? rng.millis(50, 500) : rng.millis(50, 150);
        if (shape_.tcp) line_->inject(vxsim::LineFault::throttle(shape_.slowest, 0), after);
        cutter = std::thread([this, after, bytes, &flushReturned, tcp = shape_.tcp] {
            // A fault put on at its moment, not a wait for a condition.
            std::this_thread::sleep_for(after);
            if (tcp) return line_->inject(vxsim::LineFault::drop(0), 2000ms);
            // Held past what a send waits on a line that takes nothing (its
            // time-out and the line time of what the line holds), and kept
            // on across the schedule's steps, so that the send fails midway.
            keepFault(vxsim::LineFault::holdOutput(), shape_.timeout + shape_.lineTime(bytes, shape_.slowest) + 1000ms,
                      flushReturned);
        });
    }
    result = flushing ? VX_CTL_FlushOutputBuffer(opening.handle, buffer)
                      : VX_CTL_CancelOutputBuffer(opening.handle, buffer);
    flushReturned = true;
    if (cutter.joinable()) cutter.join();
    {
        std::lock_guard lock(aheadMutex_);
        bytesInFlight_ -= bytes;
    }
    timed((flushing ? "VX_CTL_FlushOutputBuffer of " + std::to_string(writes) + " writes"
                    : std::string("VX_CTL_CancelOutputBuffer")) +
              who,
          start, bytes, result, opening);
    if (collected == writes && result == VX_CTL_OK) {
        std::lock_guard lock(opening.mutex);
        opening.flushed.insert(opening.flushed.end(), values.begin(), values.end());
    }
}

// A command group of reads of known keys and a write of the thread's own
// key: run on its close (its replies are each request's own), cancelled
// once closed (a collection after the cancel gives a cancelled ID's 0x13,
// or the reply that came first), or left untriggered with its requests
// cancelled.
void CtlSoak::group(Opening& opening, vxtest::soak::Rng& rng, Caller& caller) {
    const std::string who = " by thread " + std::to_string(caller.thread);
    const double draw = rng.unit();
    // Left untriggered at most once an open, so that handles stay free.
    const bool untriggered = draw >= 0.85 && caller.thread == 0 && !opening.untriggered.exchange(true);
    const bool cancelled = !untriggered && draw >= 0.6;
    const uint32_t mode = cancelled || untriggered ? 1 : 0;
    VX_CTL_TransmitHandle handle = 0;
    Started start = started(0);
    VX_CTL_Result result = VX_CTL_OpenCommandGroup(opening.handle, &handle, mode);
    timed("VX_CTL_OpenCommandGroup" + who, start, 0, result, opening);
    if (result != VX_CTL_OK) return;
    struct Member {
        VX_CTL_RequestID id = 0;
        uint32_t key = 0;  // 0: the write
        int64_t value = 0;
    };
    std::vector<Member> members;
    const int count = static_cast<int>(rng.between(1, 8));
    for (int i = 0; i < count; ++i) {
        Member member;
        requested();
        if (i == 0 && rng.chance(0.5)) {
            member.value =
                static_cast<int64_t>((static_cast<uint64_t>(caller.thread + 1) << 40) | caller.nextSeq++);
            result = VX_CTL_RequestWriteProperty_i64(opening.handle, 0, ownKey(caller.thread), member.value,
                                                     &member.id, handle);
            caller.known = false;
        } else {
            member.key = anyKnownKey(rng);
            result = VX_CTL_RequestReadProperty(opening.handle, 0, member.key, &member.id, handle);
        }
        if (result != VX_CTL_OK) break;
        ++pendingIds_;
        inUseRose();
        members.push_back(member);
    }
    const std::string kind = cancelled ? " (cancelled)" : untriggered ? " (never triggered)" : "";
    start = started();
    result = VX_CTL_CloseCommandGroup(opening.handle, handle);
    timed("VX_CTL_CloseCommandGroup of " + std::to_string(members.size()) + kind + who, start, 0, result, opening);
    const bool sent = result == VX_CTL_OK;
    bool cancelledFirst = sent && cancelled;
    if (sent && !cancelled && !untriggered && !runReported(opening, handle, start.watch.start())) {
        cancelledFirst = true;
        // The report of its run, and its replies, may have been lost to a
        // fault of the line; the caller's recourse is the group's cancel.
        if (!faulted(start.watch.start(), Clock::now()))
            recorder_.violation("every call ends within its bound", "VX_CTL_CloseCommandGroup" + who,
                                "a group run on its close on a line without faults was not reported run");
        start = started(0);
        result = VX_CTL_CancelCommandGroup(opening.handle, handle);
        timed("VX_CTL_CancelCommandGroup (its run not reported)" + who, start, 0, result, opening);
    }
    if (sent && cancelled) {
        const Started cancel = started(0);
        result = VX_CTL_CancelCommandGroup(opening.handle, handle);
        timed("VX_CTL_CancelCommandGroup" + who, cancel, 0, result, opening);
    }
    for (const Member& member : members) {
        // A group's close that failed may have dropped its requests already.
        if (sent) letGo(member.id);
        --pendingIds_;
        const std::string call = (member.key ? "VX_CTL_ReadProperty_i64 of " + hex(member.key)
                                             : std::string("VX_CTL_WaitForWrite")) +
                                 " (ID " + std::to_string(member.id) + ", a group's" + kind + ")" + who;
        if (untriggered || !sent) {
            const Started cancel = started(0);
            result = VX_CTL_CancelRequest(opening.handle, member.id);
            ++mayHold_;
            inUseRose();
            timed("VX_CTL_CancelRequest (ID " + std::to_string(member.id) + ", a group's" + kind + ")" + who,
                  cancel, 0, result, opening);
            continue;
        }
        // Counted from the close, or from the cancel, which the reply time
        // runs from.
        int64_t value = 0;
        size_t size = 1;
        result = member.key ? VX_CTL_ReadProperty_i64(opening.handle, member.id, &value, &size)
                            : VX_CTL_WaitForWrite(opening.handle, member.id);
        timed(call, start, 0, result, opening, cancelledFirst);
        // Its request, as the group's, went before the close.
        if (member.key) ownRead(call, start.watch.start(), start.watch.start(), member.id, member.key, result, value);
        if (!member.key && result == VX_CTL_INVALID_PACKET)
            ownValue(call, {{member.id, start.watch.start()}}, "a write was completed by a read's reply (0x10)");
    }
}

std::optional<std::pair<VX_CTL_Result, Clock::time_point>> CtlSoak::streamEnd(Opening& opening, uint8_t handle,
                                                                              Clock::time_point since) {
    std::lock_guard lock(opening.mutex);
    const auto found = opening.streamEnds.find(handle);
    if (found == opening.streamEnds.end() || found->second.second < since) return std::nullopt;
    return found->second;
}

void CtlSoak::stream(const std::shared_ptr<Opening>& held, vxtest::soak::Rng& rng, Streams& streams) {
    Opening& opening = *held;
    VX_CTL_StreamHandle& kept = streams.kept;
    const std::string who = " by the stream thread";
    // A frame may wait for the controller to play room for it, and as long
    // as a fault holds the controller's statuses back.
    auto watched = [&](const std::string& what, milliseconds room = 0ms) {
        return std::make_unique<vxtest::soak::HangWatch::Call>(
            hangs_, what + " on open " + std::to_string(opening.number), (shape_.bound() + room) * 3,
            shape_.bound() + room + shape_.longestFault());
    };
    if (kept != 0) {
        // Its end was not seen (a close's end report lost to a fault): the
        // library may hold it still, and open no other.
        const auto watching = watched("VX_CTL_AbortStream");
        requested();
        const Started start = started();
        const VX_CTL_Result result = VX_CTL_AbortStream(opening.handle, kept);
        timed("VX_CTL_AbortStream of a stream whose end was not seen" + who, start, 0, result, opening);
        if (result == VX_CTL_OK || result == VX_CTL_INVALID_STREAM_HANDLE) kept = 0;
        return;
    }
    VX_CTL_StreamHandle handle = 0;
    const bool controllerHadNone = sim_->endpoint().streamHandle() == 0;
    requested();
    Started start = started();
    VX_CTL_Result result = VX_CTL_OK;
    {
        const auto watching = watched("VX_CTL_OpenStream");
        result = VX_CTL_OpenStream(opening.handle, &handle, 0);
    }
    timed("VX_CTL_OpenStream" + who, start, 0, result, opening);
    if (result == VX_CTL_HANDLE_LIMIT_REACHED) {
        const uint8_t controllers = sim_->endpoint().streamHandle();
        if (controllerHadNone && controllers == 0)
            recorder_.violation("a stream the device was told is gone is not held", "VX_CTL_OpenStream" + who,
                                "gave 0x18 while the controller had no stream, and every stream of the device "
                                "had been closed, aborted or answered as unknown");
        if (controllers != 0 && !streams.given.contains(controllers)) {
            // An open whose answer was lost opened it: no one can name it.
            recorder_.fault("streams the controller opened for an open whose answer was lost");
            std::vector<vxsim::Gen2StreamReport> unheard;
            sim_->model().abortStream(controllers, &unheard);
        }
    }
    if (result != VX_CTL_OK) return;
    streams.given.insert(handle);
    const auto opened = start.watch.start();
    const uint64_t lossesAtOpen = losses(opening);
    const auto openReturned = Clock::now();
    uint64_t connection = 0;
    if (shape_.tcp)
        if (const auto connections = line_->proxy().connections(); !connections.empty())
            connection = connections.back().number;
    streamConnection_ = connection;
    const uint64_t overflowsAtOpen = sim_->model().streamOverflows();
    bool overflowed = false;
    const std::string name = "stream " + std::to_string(handle) + who;
    // Now and then the thread pauses long enough for the controller to run dry.
    const int frames = static_cast<int>(rng.between(3, 25));
    const int pauseAt = rng.chance(0.1) ? static_cast<int>(rng.between(0, frames - 1)) : -1;
    VX_CTL_Result ended = VX_CTL_OK;
    for (int i = 0; i < frames && ended == VX_CTL_OK; ++i) {
        if (i == pauseAt) std::this_thread::sleep_for(rng.millis(500, 3000));
        const auto units = static_cast<uint32_t>(rng.between(1, kLargestStreamFrame));
        std::vector<uint8_t> bytes(units * kStreamUnit, 0);
        std::vector<int64_t> numbers;
        for (uint32_t u = 0; u < units; ++u) {
            const int64_t number = nextUnit_++;
            numbers.push_back(number);
            bytes[u * kStreamUnit] = kUnitMark;
            for (size_t b = 0; b < 8; ++b)
                bytes[u * kStreamUnit + 1 + b] = static_cast<uint8_t>(static_cast<uint64_t>(number) >> (8 * b));
        }
        const auto reported = streamEnd(opening, static_cast<uint8_t>(handle), opened);
        const Started frameStart = started(kStreamFrameBytes);
        std::optional<Started> aborted;
        {
            const auto watching = watched("VX_CTL_StreamFrame of " + name, playRate(handle).roomTime(units));
            {
                std::lock_guard lock(waitingMutex_);
                waiting_ = Waiting{.opening = held,
                                   .handle = handle,
                                   .opened = opened,
                                   .lossesAtOpen = lossesAtOpen,
                                   .watch = watching.get(),
                                   .openReturned = openReturned,
                                   .connection = connection};
            }
            result = VX_CTL_StreamFrame(opening.handle, handle, bytes.data(), static_cast<uint32_t>(bytes.size()));
            std::lock_guard lock(waitingMutex_);
            aborted = waiting_->aborted;
            waiting_.reset();
        }
        std::string call = "VX_CTL_StreamFrame " + std::to_string(i + 1) + " (" + std::to_string(units) +
                           " units) of " + name;
        if (aborted) {
            // Judged from the abort, which ends the wait with the abort's
            // code, or the device's answer that it has no such stream.
            call += " (aborted by another thread: its end lost, or the round over)";
            timed(call, *aborted, 0, result, opening, false, 0ms,
                  result == VX_CTL_ABORTED || result == VX_CTL_INVALID_STREAM_HANDLE);
            if (result == VX_CTL_ABORTED || result == VX_CTL_INVALID_STREAM_HANDLE) return;
            ended = result;
            continue;
        }
        // The controller's clock notes a dry end once its report is out.
        const bool dry = result == kInsufficientFrames &&
                         vxtest::waitUntil([&] { return ranDrySince(handle, opened).has_value(); }, 1000ms);
        if (reported && reported->first != VX_CTL_OK && result != reported->first)
            recorder_.violation("a stream's reported end is what its next frame gives", call,
                                "gave " + hex(result) + " after the end " + hex(reported->first) + " was reported");
        if (result == kInsufficientFrames && !dry)
            recorder_.violation("a call that gives 0 gives its own request's value", call,
                                "gave 0x302 (insufficient frames), but the controller never ran the stream dry");
        // A frame begun after the loss's report gives 0xF004; one still
        // waiting at the loss ends then, before the report.
        const auto returned = Clock::now();
        const auto lost = lossSinceOpen(opening, lossesAtOpen, openReturned, connection);
        if (lost && (*lost < frameStart.watch.start() || *lost < returned - kSettle) && result == VX_CTL_OK)
            recorder_.violation("a stream a given-up connection ended stays ended", call,
                                "gave 0 " +
                                    std::to_string(std::chrono::duration_cast<milliseconds>(returned - *lost).count()) +
                                    " ms after a loss was reported");
        // Seen at the controller: its report may be lost to a fault.
        if (!overflowed && sim_->model().streamOverflows() != overflowsAtOpen && losses(opening) == lossesAtOpen &&
            (overflowed = true))
            recorder_.violation("VX_CTL_StreamFrame waits while the controller has no room", call,
                                "the controller's buffer overflowed, and no connection was lost");
        timed(call, frameStart, bytes.size() + 9, result, opening, false,
              playRate(handle).roomTime(units),
              result == kInsufficientFrames && dry);
        if (result == VX_CTL_OK) {
            std::lock_guard lock(opening.mutex);
            opening.streamed.insert(opening.streamed.end(), numbers.begin(), numbers.end());
        }
        ended = result;
    }
    // Aborts end most streams of the episode of lost connections: the
    // controller frees those at once, so an abort whose answer is lost
    // leaves the device a stream the controller no longer has.
    const bool abort = rng.chance(shape_.episode == Episode::LostStream ? 0.7 : 0.4);
    requested();
    start = started();
    {
        const auto watching = watched(abort ? "VX_CTL_AbortStream" : "VX_CTL_CloseStream");
        result = abort ? VX_CTL_AbortStream(opening.handle, handle) : VX_CTL_CloseStream(opening.handle, handle);
    }
    timed(std::string(abort ? "VX_CTL_AbortStream of " : "VX_CTL_CloseStream of ") + name, start, 0, result,
          opening);
    if (result != VX_CTL_OK) {
        kept = handle;
        return;
    }
    if (abort || (ended != VX_CTL_OK && ended != VX_CTL_COMMUNICATION_FAILED)) return;
    // Closed while it ran, or after the library ended it on a lost
    // connection: the library holds it until the controller has played it
    // out and reported its end. (One the controller ended while the line
    // was down is freed by the close without a report: the abort frees it.)
    const auto closed = Clock::now();
    const milliseconds wait = playRate(handle).roomTime(kStreamCapacity) + kReplyTime + kSlack;
    vxtest::waitUntil([&] { return streamEnd(opening, static_cast<uint8_t>(handle), opened).has_value(); }, wait);
    if (streamEnd(opening, static_cast<uint8_t>(handle), opened)) return;
    kept = handle;
    if (ended == VX_CTL_OK && !faulted(start.watch.start(), Clock::now()) &&
        sim_->endpoint().streamHandle() != handle)
        recorder_.violation("every call ends within its bound", "VX_CTL_CloseStream of " + name,
                            "the controller ended the stream, and no end was reported within " +
                                std::to_string(wait.count()) + " ms on a line without faults (closed " +
                                std::to_string(std::chrono::duration_cast<milliseconds>(closed - opened).count()) +
                                " ms after its open)");
}

void CtlSoak::cutUnderStreams(vxtest::soak::Rng rng, Clock::time_point end) {
    uint64_t cut = 0;
    auto left = [&] { return std::chrono::duration_cast<milliseconds>(end - Clock::now()); };
    while (left() > 0ms) {
        // A stream at the controller, opened on the connection open now and
        // not yet cut (the cheap look first: it is asked every few ms).
        uint64_t on = 0;
        const bool streaming = vxtest::waitUntil(
            [&] {
                on = streamConnection_;
                if (on <= cut || sim_->endpoint().streamHandle() == 0) return false;
                const auto connections = line_->proxy().connections();
                return !connections.empty() && connections.back().number == on && !connections.back().ended;
            },
            left());
        if (!streaming) return;
        cut = on;
        // At once, or while frames go out or one waits for room.
        std::this_thread::sleep_for(std::min(rng.millis(0, 600), std::max(left(), 0ms)));
        if (left() <= 0ms) return;
        line_->inject(vxsim::LineFault::drop(0), 100ms);
        recorder_.fault("connections dropped under a stream");
    }
}

void CtlSoak::streamer(vxtest::soak::Rng rng, Clock::time_point end) {
    Streams streams;
    while (Clock::now() < end) {
        std::shared_lock lock(openingMutex_);
        openingChanged_.wait(lock, [&] { return stopping_ || opening_; });
        if (stopping_) return;
        const std::shared_ptr<Opening> opening = opening_;
        // A device opened again holds no stream.
        if (opening->number != streams.opening) {
            streams = Streams{};
            streams.opening = opening->number;
        }
        stream(opening, rng, streams);
        lock.unlock();
        std::this_thread::sleep_for(rng.millis(0, 50));
    }
}

std::optional<Clock::time_point> CtlSoak::ranDrySince(VX_CTL_StreamHandle handle, Clock::time_point since) {
    std::lock_guard lock(dryMutex_);
    const auto found = ranDry_.find(static_cast<uint8_t>(handle));
    if (found == ranDry_.end() || found->second < since) return std::nullopt;
    return found->second;
}

PlayRate CtlSoak::playRate(VX_CTL_StreamHandle handle) {
    std::lock_guard lock(dryMutex_);
    const auto found = playRate_.find(static_cast<uint8_t>(handle));
    // Not yet drawn: the slowest.
    return found == playRate_.end() ? shape_.playRate(false) : found->second;
}

void CtlSoak::play(vxtest::soak::Rng rng, const std::atomic<bool>& done) {
    uint8_t playing = 0;
    uint8_t seen = 0;
    Clock::time_point seenAt;
    PlayRate rate;
    uint64_t tick = 0;
    while (!done) {
        ++tick;
        std::this_thread::sleep_for(kPlayEvery);
        vxsim::Gen2Endpoint& endpoint = sim_->endpoint();
        const uint8_t handle = endpoint.streamHandle();
        if (handle == 0) continue;
        if (handle != seen) {
            seen = handle;
            seenAt = Clock::now();
            rate = shape_.playRate(rng.chance(0.5));
            std::lock_guard lock(dryMutex_);
            playRate_[handle] = rate;
        }
        if (tick % rate.ticks != 0) continue;
        // A stream plays once it was given frames, or on its own a while
        // after its open; until then the controller tells its counts.
        if (handle != playing && sim_->model().streamBuffered() == 0 && Clock::now() - seenAt < kUnfedPlays) {
            endpoint.reportStream();
            continue;
        }
        playing = handle;
        for (const vxsim::Gen2StreamReport& report : endpoint.playStream(rate.units))
            if (report.end && *report.end == kInsufficientFrames) {
                std::lock_guard lock(dryMutex_);
                ranDry_[report.handle] = Clock::now();
            }
    }
}

bool CtlSoak::outOfStepBetween(Clock::time_point from, Clock::time_point to) const {
    std::lock_guard lock(framingMutex_);
    return std::any_of(outOfStep_.begin(), outOfStep_.end(), [&](const OutOfStep& span) {
        return span.from <= to && (!span.to || *span.to >= from);
    });
}

// A serial line that lost bytes inside a frame leaves the controller out of
// step: it reads a length from inside a frame, takes what follows (up to 64
// KiB) as that frame's rest and answers none of it, as VeltraxCTL.h says.
// That counts as a fault of the controller while it lasts. Once the line's
// faults are over for two reply times and it still lasts, it is ended as
// the header says: the controller is switched off and on.
void CtlSoak::watchFraming() {
    if (shape_.tcp) return;
    const auto now = Clock::now();
    vxsim::Gen2Endpoint& endpoint = sim_->endpoint();
    const size_t unfinished = endpoint.bytesOfUnfinishedFrames();
    const uint64_t upstream = line_->proxy().counters().toUpstream;
    const bool idle = upstream == framingUpstream_;
    framingUpstream_ = upstream;
    if (unfinished == 0 || !idle) unfinishedIdleSince_.reset();
    else if (!unfinishedIdleSince_) unfinishedIdleSince_ = now;
    // No frame the library sends is longer; the rest of a real one comes
    // at once unless the line holds it.
    const bool out = unfinished > kStreamFrameBytes ||
                     (unfinishedIdleSince_ && now - *unfinishedIdleSince_ >= 1s &&
                      !line_->faultedBetween(*unfinishedIdleSince_, now));
    std::lock_guard lock(framingMutex_);
    const bool running = !outOfStep_.empty() && !outOfStep_.back().to;
    if (out && !running) outOfStep_.push_back({now, std::nullopt});
    if (!out && running) outOfStep_.back().to = now;
    if (out && running && now - outOfStep_.back().from >= 2 * kReplyTime &&
        !line_->faultedBetween(now - 2 * kReplyTime, now)) {
        endpoint.forgetUnfinishedFrames();
        outOfStep_.back().to = now;
        unfinishedIdleSince_.reset();
        recorder_.fault("controllers switched off and on: a line that lost bytes left it out of step");
    }
}

void CtlSoak::guard(const std::atomic<bool>& done, Clock::time_point roundEnd) {
    while (!done) {
        std::this_thread::sleep_for(100ms);
        // As the workers do: a reopen changes the line's faults only
        // between calls.
        std::shared_lock held(openingMutex_);
        watchFraming();
        std::shared_ptr<Opening> opening;
        VX_CTL_StreamHandle handle = 0;
        std::optional<Started> start;
        bool timeUp = false;
        {
            std::lock_guard lock(waitingMutex_);
            if (!waiting_) continue;
            Waiting& waiting = *waiting_;
            // A frame waits for statuses the line's faults hold back, however
            // long: its watch grows with them, as its own bound does. The
            // faults end with the round; those of a round that cannot end
            // (its reopen waits for this frame) hold nothing back.
            waiting.watch->lengthen(line_->faultTimeBetween(waiting.watch->from() - kSettle,
                                                            std::min(Clock::now(), roundEnd)));
            heedsLoss(waiting);
            if (waiting.aborted) {
                // An abort that was done, or answered as unknown, ends the
                // wait; one that failed is tried again. The frame is judged
                // from the last abort that faults may have failed.
                if (!waiting.abortGave || *waiting.abortGave == VX_CTL_OK ||
                    *waiting.abortGave == VX_CTL_INVALID_STREAM_HANDLE)
                    continue;
                if (faulted(waiting.aborted->watch.start(), Clock::now())) waiting.watch->restart();
            } else if (mayAbort(waiting) || (timeUp = Clock::now() >= roundEnd)) {
                // A frame of a slow stream may wait for room for many
                // seconds: past the round's end it is ended the same way.
                waiting.watch->restart();
            } else {
                continue;
            }
            opening = waiting.opening;
            handle = waiting.handle;
            waiting.aborted = start = started();
            waiting.abortGave.reset();
        }
        const std::string why = timeUp ? "a frame waiting for room at the round's end"
                                       : "a frame waiting on a stream whose end was lost";
        recorder_.fault("streams aborted by another thread: " + why);
        requested();
        const VX_CTL_Result result = VX_CTL_AbortStream(opening->handle, handle);
        timed("VX_CTL_AbortStream by another thread, " + why, *start, 0, result, *opening, false, 0ms,
              result == VX_CTL_INVALID_STREAM_HANDLE);
        std::lock_guard lock(waitingMutex_);
        if (waiting_ && waiting_->aborted && waiting_->aborted->watch.start() == start->watch.start())
            waiting_->abortGave = result;
    }
}

std::optional<Clock::time_point> CtlSoak::lossSinceOpen(Opening& opening, uint64_t lossesAtOpen,
                                                        Clock::time_point openReturned, uint64_t connection) {
    if (connection == 0) return std::nullopt;
    std::optional<Clock::time_point> ended;
    for (const auto& record : line_->proxy().connections())
        if (record.number == connection) ended = record.ended;
    if (!ended || *ended < openReturned) return std::nullopt;
    std::lock_guard lock(opening.mutex);
    for (size_t at = lossesAtOpen; at < opening.reports.size(); ++at)
        if (opening.reports[at].second >= *ended) return opening.reports[at].second;
    return std::nullopt;
}

void CtlSoak::heedsLoss(Waiting& waiting) {
    const auto reported =
        lossSinceOpen(*waiting.opening, waiting.lossesAtOpen, waiting.openReturned, waiting.connection);
    const auto now = Clock::now();
    if (!reported || waiting.lossTold || now - *reported < kReplyTime + kSlack) return;
    waiting.lossTold = true;
    recorder_.violation("every call ends within its bound",
                        "VX_CTL_StreamFrame of stream " + std::to_string(waiting.handle),
                        "still waiting " +
                            std::to_string(std::chrono::duration_cast<milliseconds>(now - *reported).count()) +
                            " ms after a loss was reported, which ends the stream; faults:" + recentFaults(now));
}

bool CtlSoak::mayAbort(Waiting& waiting) {
    const auto now = Clock::now();
    const bool live = sim_->endpoint().streamHandle() == waiting.handle && !sim_->model().streamCounts().empty();
    if (live || streamEnd(*waiting.opening, static_cast<uint8_t>(waiting.handle), waiting.opened)) {
        waiting.endedSince.reset();
        return false;
    }
    if (!waiting.endedSince) waiting.endedSince = now;
    // A connection given up ends the stream in the library itself.
    if (losses(*waiting.opening) != waiting.lossesAtOpen) return false;
    // Only an abort ends this wait now: the frame's bound waits for it.
    waiting.watch->restart();
    // After a fault that may have given the line up, until its loss would
    // have been reported (a cut serial line goes on taking bytes).
    const auto recent = now - shape_.lossReportedWithin();
    if (line_->mayBeGivenUpBetween(recent, now, shape_.timeout) ||
        (controller_ && controller_->stoppedBetween(recent, now)))
        return false;
    // A report a fault held back comes out when that fault ends.
    const auto since = *waiting.endedSince;
    if (now - since < kReplyTime + kSlack + std::min(line_->faultTimeBetween(since - kSettle, now),
                                                     shape_.longestFault()))
        return false;
    // A dry end on a line without faults is reported; one the line lost is
    // the case the header documents.
    const auto dry = ranDrySince(waiting.handle, waiting.opened);
    if (dry && !line_->faultedBetween(*dry - kSettle - shape_.timeout, *dry + kReplyTime) &&
        !(controller_ && controller_->stoppedBetween(*dry - kReconnection, *dry)))
        recorder_.violation("every call ends within its bound",
                            "VX_CTL_StreamFrame of stream " + std::to_string(waiting.handle),
                            "the controller ran the stream dry on a line without faults, and its end was never "
                            "reported; faults:" +
                                recentFaults(now));
    return true;
}

void CtlSoak::work(int thread, vxtest::soak::Rng rng, Clock::time_point end) {
    Caller caller;
    caller.thread = thread;
    caller.nextSeq = rng.next() & 0xFFFFFFFFull;  // distinct from every earlier round's values
    while (Clock::now() < end) {
        std::shared_lock lock(openingMutex_);
        openingChanged_.wait(lock, [&] { return stopping_ || opening_; });
        if (stopping_) return;
        Opening& opening = *opening_;
        // An operation is at most a window of reads, each within its bound.
        const vxtest::soak::HangWatch::Call watching(hangs_, "an operation of thread " + std::to_string(thread),
                                                     shape_.bound() * 3);
        // Threads 0 and 1 mostly read, write and flush; 2 and 3 mostly keep
        // windows of reads in flight.
        // Where its blocks outgrow the pseudo-terminal, thread 0 flushes
        // about twice as often: a cut inside one shows only there.
        const double pick = rng.unit();
        if (poolEpisode(shape_.episode)) {
            const bool windows = shape_.episode == Episode::Repeat ? thread >= 2 : pick < 0.9;
            if (windows)
                burst(opening, rng, caller);
            else
                readKnown(opening, rng, caller);
            continue;
        }
        const double flushes = thread == 0 && blocksOutgrowTheLine() ? 0.3 : 0.0;
        const double reads = thread >= 2 ? 0.1 : 0.35 - flushes / 2;
        const double writes = thread >= 2 ? 0.2 : 0.65 - flushes;
        const double windows = thread == 0 ? writes : thread == 1 ? 0.85 : 0.92;
        const double groups = windows + 0.04;
        if (pick < reads)
            readKnown(opening, rng, caller);
        else if (pick < writes)
            writeAndRead(opening, caller);
        else if (pick < windows)
            burst(opening, rng, caller);
        else if (pick < groups)
            group(opening, rng, caller);
        else
            flushBlock(opening, rng, caller);
        lock.unlock();
        if (rng.chance(0.3)) std::this_thread::sleep_for(rng.millis(0, 20));
    }
}

void CtlSoak::watchEvents(Opening* opening) {
    while (!opening->closing) {
        VX_CTL_Event event{};
        const VX_CTL_Result result = VX_CTL_WaitForEvent(opening->handle, &event, 200);
        if (result == VX_CTL_TIMEOUT) continue;
        if (result == VX_CTL_CANCELED) return;
        // A late reply (0xF00F) or a line's failure comes as the wait's
        // result; the events after it still count.
        if (result != VX_CTL_OK) {
            recorder_.call("VX_CTL_WaitForEvent", static_cast<int>(result));
            if (result == VX_CTL_UNEXPECTED_PACKET) {
                std::lock_guard lock(opening->mutex);
                ++opening->lateReplies;
            }
            continue;
        }
        std::lock_guard lock(opening->mutex);
        ++opening->counts[event.type];
        if (event.type == kGroupTriggered) opening->triggers.emplace_back(event.value.bytes[3], Clock::now());
        if (event.type == kStreamFinished)
            opening->streamEnds[event.value.bytes[3]] = {static_cast<VX_CTL_Result>(event.value.i32 & 0xFFFF),
                                                         Clock::now()};
        if (reportsLoss(event.type)) {
            ++opening->lossReports;
            opening->reports.emplace_back(event.type, Clock::now());
            if (event.type == kConnectionLost) opening->lostForGood = true;
        }
        opening->changed.notify_all();
    }
}

bool CtlSoak::open(bool mustWork) {
    auto opening = std::make_shared<Opening>();
    opening->number = ++openings_;
    if (shape_.tcp) {
        // A new connection carries no reply of a closed one, and the closed
        // device held no ID. A serial port's controller goes on, and so does
        // the order its IDs are given out in.
        std::lock_guard lock(extrasMutex_);
        extras_.clear();
        lateOut_.clear();
        letGo_.clear();
        mayHold_ = 0;
    }
    const std::string options = shape_.options();
    const auto start = Clock::now();
    const uint64_t upstreamAtStart = line_->proxy().counters().toUpstream;
    const uint64_t lost = line_->proxy().counters().lost;
    // A serial line cut while it carried a frame lost bytes the library
    // counted as sent; the controller then holds that frame's head and reads
    // the next opens' bytes as its rest, which VX_CTL_Open documents.
    const bool headHeld = !shape_.tcp && lost > lostAtLastOpen_ && sim_->endpoint().bytesOfUnfinishedFrames() > 0;
    const VX_CTL_Result result = VX_CTL_Open(&opening->handle, line_->locator().c_str(), options.c_str());
    recorder_.call("VX_CTL_Open", static_cast<int>(result));
    if (result != VX_CTL_OK) {
        // An open that met a fault may fail; one on a line that passed all along must not.
        const auto steps = line_->steps();
        const bool faulted = std::any_of(steps.begin(), steps.end(), [&](const auto& step) {
            return step.fault.kind != vxsim::LineFault::Kind::Pass && step.at <= Clock::now() &&
                   step.at + step.length >= start;
        });
        // A serial line held, then passing, delivers what it took meanwhile
        // at its rate, ahead of the open's version request, and their
        // answers ahead of its answer: an open may fail behind what the line
        // still carried of the device before when that took a tenth of the
        // version wait or more. An open sends 28 bytes (a version request
        // and a handshake).
        const uint64_t carried = line_->proxy().counters().toUpstream - upstreamAtStart;
        const size_t before = carried > 28 ? static_cast<size_t>(carried - 28) : 0;
        if (!shape_.tcp && shape_.lineTime(before, shape_.nominal) >= 200ms) {
            recorder_.fault("opens behind what the line carried of the device before");
            std::fprintf(stdout, "open %d gave %s behind %zu bytes the line carried of the device before\n",
                         opening->number, hex(result).c_str(), before);
            return false;
        }
        if (headHeld) {
            recorder_.fault("opens after a cut line left the controller the head of a frame");
            std::fprintf(stdout, "open %d gave %s: the controller holds the head of a frame the line cut\n",
                         opening->number, hex(result).c_str());
            return false;
        }
        if (mustWork || !faulted)
            recorder_.violation("a device that lost its line opens again on the first try",
                                "VX_CTL_Open " + std::to_string(opening->number),
                                "gave " + hex(result) + " on a line that passed everything");
        return false;
    }
    lostAtLastOpen_ = lost;
    if (shape_.reconnect) {
        requested();
        const VX_CTL_Result set = VX_CTL_SetProperty_i32(opening->handle, 0, kReconnectKey, 1);
        EXPECT_EQ(set, VX_CTL_OK);
    }
    opening->connectionsAtOpen = line_->proxy().counters().connections;
    opening->dropsAtOpen = line_->proxy().counters().drops;
    Opening* raw = opening.get();
    opening->events = std::thread([this, raw] { watchEvents(raw); });
    opening_ = opening;
    openingChanged_.notify_all();
    return true;
}

void CtlSoak::close() {
    if (!opening_) return;
    const std::shared_ptr<Opening> opening = opening_;
    opening_.reset();
    // Each TCP connection lost under the device was reported, once the
    // device had a connection again or gave up.
    if (shape_.tcp) {
        const uint64_t due = lossesDue(*opening);
        vxtest::waitUntil([&] { return losses(*opening) >= due; }, 3000ms);
        if (losses(*opening) < due)
            recorder_.violation("every lost connection is reported",
                                "the device on open " + std::to_string(opening->number),
                                std::to_string(due) + " connections lost and made again or given up, " +
                                    std::to_string(losses(*opening)) + " losses reported");
    }
    // The writes of flushes and the stream units that gave 0 reach the
    // controller, or a loss was reported: they are waited for while they
    // keep arriving. A cut serial line loses bytes that no one can see go.
    const bool cut = !shape_.tcp && line_->proxy().counters().drops > opening->dropsAtOpen;
    if (losses(*opening) == 0 && !cut) {
        std::vector<int64_t> flushed;
        std::vector<int64_t> streamed;
        {
            std::lock_guard lock(opening->mutex);
            flushed = opening->flushed;
            streamed = opening->streamed;
        }
        size_t missing = 0;
        size_t unitsMissing = 0;
        size_t arrivedBefore = 0;
        auto lastArrival = Clock::now();
        vxtest::waitUntil(
            [&] {
                std::lock_guard lock(framesMutex_);
                missing = static_cast<size_t>(std::count_if(flushed.begin(), flushed.end(),
                                                            [&](int64_t value) { return !arrived_.count(value); }));
                unitsMissing = static_cast<size_t>(std::count_if(
                    streamed.begin(), streamed.end(), [&](int64_t unit) { return !unitsArrived_.count(unit); }));
                if (arrived_.size() + unitsArrived_.size() != arrivedBefore) {
                    arrivedBefore = arrived_.size() + unitsArrived_.size();
                    lastArrival = Clock::now();
                }
                const size_t bytes = missing * kWriteFrame + unitsMissing * kStreamUnit;
                return missing + unitsMissing == 0 ||
                       Clock::now() - lastArrival > kArrivalStopped + shape_.lineTime(bytes, shape_.nominal);
            },
            kArrivalAtMost);
        auto judgeMissing = [&](const char* call, size_t lost, size_t of, const char* what) {
            if (lost != 0 && losses(*opening) == 0)
                recorder_.violation("every lost connection is reported",
                                    std::string(call) + " on open " + std::to_string(opening->number),
                                    std::to_string(lost) + " of " + std::to_string(of) + " " + what +
                                        " that gave 0 never reached the controller, and no loss was reported");
        };
        judgeMissing("VX_CTL_FlushOutputBuffer", missing, flushed.size(), "writes of flushes");
        judgeMissing("VX_CTL_StreamFrame", unitsMissing, streamed.size(), "units of stream frames");
    }
    opening->closing = true;
    const VX_CTL_Result result = VX_CTL_Close(opening->handle);
    recorder_.call("VX_CTL_Close", static_cast<int>(result));
    opening->events.join();
    // The controller keeps a stream its host left; whoever opens it next
    // cannot name it, so the bench's operator clears it.
    std::vector<vxsim::Gen2StreamReport> unheard;
    sim_->model().abortStream(sim_->model().streamHandle(), &unheard);
    if (shape_.tcp) judgeReportsOnce(*opening);
    judge(*opening, Clock::now());
}

// Each report of a loss (0xF001, 0xF002) ends an outage that began with the
// loss of a connection the device had made, and a connection the peer
// dropped as it came was never made: a device that counted such a
// connection as made would report every one of them.
void CtlSoak::judgeReportsOnce(const Opening& opening) {
    const auto connections = line_->proxy().connections();
    // The proxy keeps the last few thousand: a count from the open on only.
    if (connections.empty() || connections.front().number > opening.connectionsAtOpen) return;
    uint64_t whole = 0;
    uint64_t refused = 0;
    for (const auto& connection : connections) {
        if (connection.number < opening.connectionsAtOpen) continue;
        if (connection.ended && *connection.ended == connection.opened)
            ++refused;
        else
            ++whole;
    }
    recorder_.fault("connections refused by the peer", refused);
    if (opening.lossReports > whole)
        recorder_.violation("a lost connection is reported once", "the device on open " + std::to_string(opening.number),
                            std::to_string(opening.lossReports) + " loss reports for " + std::to_string(whole) +
                                " connections the peer took (and " + std::to_string(refused) +
                                " it dropped as they came)");
}

// The peer takes every connection the device makes and drops it at once
// (reset or closed) from a loss of the connection on: held for a while, the
// reconnection then goes on when it ends; held whole, the reconnection
// ends in one 0xF001 within its budget. The line's schedule stops meanwhile
// and starts again after.
bool CtlSoak::refusingPeer(const std::shared_ptr<Opening>& opening, const Refusal& refusal,
                           vxsim::LineFaultSchedule::Options& faults, int number) {
    const milliseconds bound = kReconnectBudget + kReportDelivery + kSlack;
    const milliseconds length = refusal.whole ? bound : refusal.length;
    uint64_t first = 0;
    Clock::time_point lostAt;
    {
        std::unique_lock lock(openingMutex_);
        {
            std::lock_guard events(opening->mutex);
            if (opening_ != opening || opening->lostForGood) return false;
        }
        line_->stop();
        refusing_ = true;
        line_->inject(vxsim::LineFault::refuse(refusal.reset), length);
        first = line_->proxy().counters().connections + 1;
        lostAt = Clock::now();
        sim_->endpoint().disconnectAll();
    }
    bool lost = false;
    {
        std::unique_lock lock(opening->mutex);
        opening->changed.wait_until(lock, lostAt + length, [&] { return opening->lostForGood; });
        lost = opening->lostForGood;
    }
    const auto ended = Clock::now();
    line_->inject(vxsim::LineFault::pass(), 0ms);
    refusing_ = false;
    // Judged only when the loss took the device's connection and every
    // connection meanwhile was dropped as it came.
    bool clean = true;
    uint64_t refused = 0;
    for (const auto& connection : line_->proxy().connections()) {
        if (connection.number < opening->connectionsAtOpen) continue;
        const bool dropped = connection.ended && *connection.ended == connection.opened;
        if (connection.number >= first && connection.opened <= ended) {
            if (dropped)
                ++refused;
            else
                clean = false;
        } else if (connection.number < first && (!connection.ended || *connection.ended > ended)) {
            clean = false;
        }
    }
    // A connection made before the loss was reported before it, and that
    // report may take a moment to come; none made since.
    uint64_t remade = 0;
    {
        std::lock_guard lock(opening->mutex);
        for (const auto& [type, at] : opening->reports)
            if (type == VX_CTL_EVENT_CONNECTION_REMADE && at >= lostAt + kReportDelivery && at <= ended) ++remade;
    }
    const auto took = std::chrono::duration_cast<milliseconds>(ended - lostAt).count();
    std::printf("round %d: a peer that drops every connection (%s) %s on open %d: %llu connections dropped, %llu "
                "0xF002, %s after %lld ms%s\n",
                number, refusal.reset ? "reset" : "closed", refusal.whole ? "until the reconnection ends" : "for a while",
                opening->number, static_cast<unsigned long long>(refused), static_cast<unsigned long long>(remade),
                lost ? "0xF001" : "no 0xF001", static_cast<long long>(took), clean ? "" : " (not judged)");
    std::fflush(stdout);
    if (clean && remade > 0)
        recorder_.violation("a lost connection is reported once", "the device on open " + std::to_string(opening->number),
                            std::to_string(remade) + " 0xF002 events while the peer dropped every connection as it "
                                                     "came (" + std::to_string(refused) + " of them)");
    if (refusal.whole && clean && !lost)
        recorder_.violation("a peer that drops every connection ends the reconnection in one 0xF001 within its budget",
                            "the device on open " + std::to_string(opening->number),
                            "no 0xF001 by " + std::to_string(took) + " ms after the loss (" +
                                std::to_string(refused) + " connections dropped as they came, " +
                                std::to_string(remade) + " 0xF002 events)");
    if (lost) return true;  // the round opens the device again
    std::unique_lock lock(openingMutex_);
    faults.seed = run_.rng(1000 + number).next() + static_cast<uint64_t>(openings_) + 0x100;
    line_->start(faults);
    return true;
}

// What one open's life must show, judged once it is closed.
void CtlSoak::judge(Opening& opening, Clock::time_point closedAt) {
    std::lock_guard lock(opening.mutex);
    const std::string name = "open " + std::to_string(opening.number);
    recorder_.fault("loss reports", opening.lossReports);
    for (const auto& [type, count] : opening.counts) recorder_.fault("events " + hex(type), count);
    // Each loss report must follow a fault that stopped the line.
    const milliseconds before = shape_.lossReportedWithin();
    for (const auto& [type, at] : opening.reports)
        if (!line_->lineStoppedBetween(at - before, at, shape_.timeout) &&
            !(controller_ && controller_->stoppedBetween(at - before, at))) {
            if (std::getenv("VX_SOAK_DEBUG"))
                for (const auto& step : line_->steps())
                    if (step.at > at - 20s && step.at < at + 1s)
                        std::printf("  fault %s for %lld ms, %lld ms before the event\n", step.fault.text().c_str(),
                                    static_cast<long long>(step.length.count()),
                                    static_cast<long long>(
                                        std::chrono::duration_cast<milliseconds>(at - step.at).count()));
            recorder_.violation("a line that keeps taking bytes is never given up", "the device on " + name,
                                "event " + hex(type) + " came while no fault stopped the line for " +
                                    std::to_string(shape_.timeout.count()) + " ms; faults:" + recentFaults(at));
        }
    // A call that found the device disconnected follows a loss report
    // (with reconnection on, a remade connection or 0xF001): one that came
    // before the call ended, or soon after; with reconnection the remade
    // connection may be reported up to the reconnection budget later.
    const milliseconds after = shape_.reconnect ? kReconnection + kReportDelivery : kReportDelivery;
    for (const Clock::time_point at : opening.notConnected) {
        if (at + after > closedAt) continue;  // its report may still have been on its way
        const bool reported = std::any_of(opening.reports.begin(), opening.reports.end(), [&](const auto& report) {
            return (report.first == kConnectionLost ||
                    (shape_.reconnect && report.first == VX_CTL_EVENT_CONNECTION_REMADE)) &&
                   report.second <= at + after;
        });
        if (!reported) {
            recorder_.violation("calls that find the device disconnected follow a loss report",
                                "a call on " + name + " that gave 0xF004",
                                "no 0xF001" + std::string(shape_.reconnect ? " or 0xF002" : "") + " came by " +
                                    std::to_string(after.count()) + " ms after it; faults:" + recentFaults(at));
            break;
        }
    }
    recorder_.fault("calls that found the device disconnected", opening.notConnected.size());
}

void CtlSoak::round(int number, const LineShape& shape, Clock::time_point end) {
    shape_ = shape;
    stopping_ = false;
    {
        std::lock_guard lock(requestsMutex_);
        marks_.clear();
    }
    {
        // A new controller on a new port.
        std::lock_guard lock(extrasMutex_);
        extras_.clear();
        lateOut_.clear();
        letGo_.clear();
    }
    mayHold_ = 0;
    lostAtLastOpen_ = 0;
    sim_ = std::make_unique<vxsim::Gen2Simulator>();
    for (int k = 0; k < kKnownKeys; ++k) {
        const uint32_t key = kKnownBase + static_cast<uint32_t>(k);
        sim_->model().define({0, key}, knownValue(key), true);
    }
    for (int t = 0; t < kThreads; ++t) sim_->model().define({0, ownKey(t)}, int64_t{0});
    for (int t = 0; t < kThreads; ++t)
        for (uint32_t k = 0; k < kReadKeys; ++k)
            sim_->model().define({0, readKey(t, k)}, knownValue(readKey(t, k)), true);
    sim_->model().setStreamCapacity(kStreamCapacity);
    sim_->endpoint().frameLog().setKeeping(false);
    sim_->endpoint().frameLog().setObserver([this](const vxsim::LoggedFrame& frame) { observe(frame); });
    sim_->endpoint().setExtraReplyObserver(
        [this](const vxsim::Gen2Endpoint::ExtraReply& extra) { extraReply(extra); });
    sim_->serveTcp();

    line_ = std::make_unique<vxtest::soak::FaultyLine>(vxtest::soak::proxyOptions(sim_->tcpLocator(), shape.tcp, 400));
    std::printf("round %d: %s, bound %lld ms\n", number, shape.text().c_str(),
                static_cast<long long>(shape.bound().count()));
    std::fflush(stdout);
    // The first open meets a line that passes everything.
    if (!open(true)) {
        line_.reset();
        sim_.reset();
        return;
    }

    vxsim::LineFaultSchedule::Options faults;
    faults.seed = run_.rng(1000 + number).next();
    using Kind = vxsim::LineFault::Kind;
    const std::vector<Kind> tcpFaults = {Kind::Throttle, Kind::Stall, Kind::Stall, Kind::Hold, Kind::Hold,
                                         Kind::Hold,     Kind::Delay, Kind::HalfClose, Kind::Drop};
    const std::vector<Kind> serialFaults = {Kind::Stall,      Kind::Hold,       Kind::Delay, Kind::HoldOutput,
                                            Kind::HoldOutput, Kind::HoldOutput, Kind::Drop};
    // With reconnection on, drops (which cut blocks midway) are drawn more
    // often: what a block's cut may send twice shows only then.
    std::vector<Kind> lineKinds = shape.tcp ? tcpFaults : serialFaults;
    if (shape.reconnect) lineKinds.insert(lineKinds.end(), {Kind::Drop, Kind::Drop, Kind::Drop});
    faults.kinds = shape.lineFaults ? vxtest::soak::faultsFromEnvironment(lineKinds) : std::vector<Kind>{Kind::Pass};
    // Dense rounds, and rounds with calm stretches where calls are held to
    // the bounds and shares of a healthy line.
    faults.passMin = 300ms;
    faults.passMax = run_.rng(3000 + number).chance(0.5) ? 1500ms : 6000ms;
    faults.faultMin = 100ms;
    faults.faultMax = shape.longestFault();
    faults.rateMin = shape.slowest;
    faults.rateMax = std::max<uint32_t>(shape.slowest, 200000);
    faults.delayMax = 300ms;
    faults.dropAfterMax = kLargestSmallBlock * kWriteFrame;
    line_->start(faults);
    controller_ = controllerFaults(number);
    if (controller_) controller_->start();

    // With reconnection on TCP, a peer that drops every connection it takes
    // for a while, or for the whole reconnection (a stream of its own).
    std::optional<Refusal> refusal;
    if (shape.tcp && shape.reconnect && shape.episode == Episode::None && refusesFromEnvironment()) {
        auto rng = run_.rng((uint64_t{2} << 32) + static_cast<uint64_t>(number));
        const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
        refusal = Refusal{Clock::now() + rng.millis(300, std::max<int64_t>(300, left - 3000)), rng.chance(1.0 / 3),
                          rng.millis(1500, 4000), rng.chance(0.5)};
    }

    std::atomic<bool> played{false};
    std::thread player([this, &played, number] { play(run_.rng(100 * number + kThreads + 1), played); });
    std::thread guarding([this, &played, end] { guard(played, end); });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([this, t, number, end] { work(t, run_.rng(100 * number + t), end); });
    // Episodes need the pool of IDs in a state of their own.
    if (!poolEpisode(shape.episode))
        workers.emplace_back([this, number, end] { streamer(run_.rng(100 * number + kThreads), end); });
    std::thread cutter;
    if (shape.episode == Episode::LostStream)
        cutter = std::thread([this, number, end] { cutUnderStreams(run_.rng(100 * number + kThreads + 2), end); });

    // Opens the device again once it lost its connection for good.
    while (Clock::now() < end) {
        sim_->endpoint().clearRequests();
        std::shared_ptr<Opening> opening;
        {
            std::shared_lock lock(openingMutex_);
            opening = opening_;
        }
        if (refusal && Clock::now() >= refusal->at) {
            // A device that lost its connection for good meets it once open again.
            if (opening && refusingPeer(opening, *refusal, faults, number))
                refusal.reset();
            else
                refusal->at = Clock::now() + 500ms;
            continue;
        }
        if (!opening) {
            // An open on a passing line failed: the next try waits for the
            // faults to go on, so that the schedule is not stopped for ever.
            std::unique_lock lock(openingMutex_);
            if (!open(false)) std::this_thread::sleep_for(1s);
            continue;
        }
        {
            std::unique_lock lock(opening->mutex);
            auto until = std::min(end, Clock::now() + 1s);
            if (refusal) until = std::min(until, refusal->at);
            opening->changed.wait_until(lock, until, [&] { return opening->lostForGood; });
            if (!opening->lostForGood) continue;
        }
        // The device opens again on a line that passes everything: it must
        // open at the first try, whatever the lost line left in the controller.
        std::unique_lock lock(openingMutex_);
        line_->stop();
        if (controller_) controller_->stop();
        close();
        open(true);
        faults.seed = run_.rng(1000 + number).next() + static_cast<uint64_t>(openings_);
        line_->start(faults);
        if (controller_) controller_->start();
    }
    // The faults end with the round: a call still running ends on a
    // healthy line, and a frame whose stream end the faults took is
    // aborted once the guard can tell that no loss is coming.
    if (cutter.joinable()) cutter.join();
    line_->stop();
    if (controller_) controller_->stop();
    {
        std::unique_lock lock(openingMutex_);
        stopping_ = true;
        openingChanged_.notify_all();
    }
    for (auto& worker : workers) worker.join();
    played = true;
    player.join();
    guarding.join();
    {
        std::lock_guard lock(framingMutex_);
        if (!outOfStep_.empty() && !outOfStep_.back().to) outOfStep_.back().to = Clock::now();
    }
    {
        std::unique_lock lock(openingMutex_);
        close();
    }
    if (std::getenv("VX_SOAK_DEBUG"))
        for (const auto& step : line_->steps())
            if (step.fault.kind != vxsim::LineFault::Kind::Pass)
                std::printf("  fault %s for %lld ms\n", step.fault.text().c_str(),
                            static_cast<long long>(step.length.count()));
    line_->record(recorder_);
    if (controller_) controller_->record(recorder_, shape.tcp ? "tcp" : "serial");
    {
        // A round too weak to show anything fails: one in which every call
        // blocked or nothing could be sent.
        std::lock_guard lock(cleanMutex_);
        if (roundCalls_ < kRoundCallsAtLeast)
            recorder_.violation("a round makes at least " + std::to_string(kRoundCallsAtLeast) + " calls",
                                "round " + std::to_string(number) + " (" + shape.text() + ")",
                                "made " + std::to_string(roundCalls_));
        roundCalls_ = 0;
    }
    recorder_.fault("connections made", line_->proxy().counters().connections);
    {
        std::lock_guard lock(framesMutex_);
        recorder_.fault("writes taken by the controller", arrived_.size());
        recorder_.fault("stream units taken by the controller", unitsArrived_.size());
        arrived_.clear();
        unitsArrived_.clear();
        taken_.clear();
    }
    {
        std::lock_guard lock(dryMutex_);
        recorder_.fault("streams the controller ran dry", ranDry_.size());
        ranDry_.clear();
        playRate_.clear();
    }
    controller_.reset();
    line_.reset();
    sim_.reset();
}

// Reads of `key` answered `delay` late while every other request is
// answered after `slow`: its replies come out of order.
void answerOneKeyLate(vxsim::Gen2Endpoint& endpoint, uint32_t key, milliseconds delay, milliseconds slow,
                      vxtest::soak::ControllerFaults::Step& step) {
    endpoint.addFault(vxsim::Gen2Fault::late({-1, gen2::command::kReadProperty, key}, delay));
    endpoint.addFault(vxsim::Gen2Fault::late({}, slow));
    step.text = "answer-late-key " + std::to_string(delay.count()) + " ms (reads of " + hex(key) +
                "; all else answered after " + std::to_string(slow.count()) + " ms)";
    step.lingers = delay;
}

// The controller's own faults for round `number`, or none when the round
// draws only the line's. Late replies (while others are answered), replies
// twice, never, with a bad CRC, and connections dropped instead of a reply.
std::unique_ptr<vxtest::soak::ControllerFaults> CtlSoak::controllerFaults(int number) {
    if (!shape_.controllerFaults) return nullptr;
    if (shape_.episode != Episode::None) return episodeFaults(number);
    using Step = vxtest::soak::ControllerFaults::Step;
    using vxsim::Gen2Fault;
    vxsim::Gen2Endpoint& endpoint = sim_->endpoint();
    const vxsim::Gen2Match reads{-1, gen2::command::kReadProperty};
    const vxsim::Gen2Match any{};
    std::vector<vxtest::soak::ControllerFaults::Kind> kinds = {
        {"answer-late",
         [&endpoint, reads](vxtest::soak::Rng& rng, Step& step) {
             // Mostly within a few reply times, sometimes minutes.
             const auto delay = rng.chance(0.8) ? rng.millis(100, 8000) : rng.millis(8000, 180000);
             endpoint.addFault(Gen2Fault::late(reads, delay));
             step.text = "answer-late " + std::to_string(delay.count()) + " ms (reads; writes answered)";
             step.lingers = delay;
         }},
        {"answer-late-key",
         [&endpoint](vxtest::soak::Rng& rng, Step& step) {
             // One key's reads answered late while every other request is
             // answered at once: its replies come out of order.
             // Mostly 2.5 to 3.75 reply times, as a controller busy with one
             // property is, for a while: long enough for an ID given back too
             // soon to come round the free IDs on a slow line first.
             const uint32_t key = anyKnownKey(rng);
             const double draw = rng.unit();
             const auto delay = draw < 0.8   ? rng.millis(5000, 7500)
                                : draw < 0.92 ? rng.millis(100, 4200)
                                             : rng.millis(7000, 180000);
             step.length = rng.millis(4000, 10000);
             // The rest answered in order, a little slowly: a controller
             // busy with one property.
             answerOneKeyLate(endpoint, key, delay, rng.millis(20, 300), step);
         }},
        {"answer-twice",
         [&endpoint, any, lineHolds = shape_.lineFaults ? shape_.longestFault() : 0ms](vxtest::soak::Rng&,
                                                                                                  Step& step) {
             endpoint.addFault(Gen2Fault::duplicate(any));
             step.text = "answer-twice";
             // Both copies may be held by the line as long as it holds.
             step.lingers = lineHolds + kReplyTime;
         }},
        {"answer-repeat",
         [&endpoint, reads](vxtest::soak::Rng& rng, Step& step) {
             // Each repeat follows the one before by the gap: a few.
             const auto gap = rng.millis(100, 6000);
             const int times = static_cast<int>(rng.between(1, 10));
             endpoint.addFault(Gen2Fault::repeat(reads, gap, times));
             step.text = "answer-repeat (" + std::to_string(times) + " reads answered again, " +
                         std::to_string(gap.count()) + " ms apart)";
             step.lingers = gap * (times + 1);
         }},
        {"answer-never",
         [&endpoint, reads](vxtest::soak::Rng&, Step& step) {
             endpoint.addFault(Gen2Fault::drop(reads));
             step.text = "answer-never (reads)";
         }},
        {"answer-garbled",
         [&endpoint, any](vxtest::soak::Rng&, Step& step) {
             endpoint.addFault(Gen2Fault::corrupt(any));
             step.text = "answer-garbled (bad CRC)";
         }},
        {"answer-cut",
         [&endpoint, reads](vxtest::soak::Rng&, Step& step) {
             endpoint.addFault(Gen2Fault::disconnect(reads, 1));
             step.text = "answer-cut (the connection dropped instead of a reply)";
             step.stops = true;
         }},
    };
    // A serial line is not dropped by the controller.
    if (!shape_.tcp) kinds.pop_back();
    vxtest::soak::ControllerFaults::Options options;
    // Late replies meet a busy pool of IDs most often: drawn twice as often
    // (one key's, four times).
    kinds.push_back(kinds[0]);
    kinds.push_back(kinds[1]);
    kinds.push_back(kinds[1]);
    // Reads never answered leave their IDs held for replies that may still
    // come: the pool runs dry, where a request waits at most a reply time.
    kinds.push_back(kinds[4]);
    kinds.push_back(kinds[1]);
    options.passMin = 200ms;
    options.passMax = 1500ms;
    options.faultMin = 200ms;
    options.faultMax = 3000ms;
    return std::make_unique<vxtest::soak::ControllerFaults>(run_.rng(5000 + number), std::move(kinds), options,
                                                            [&endpoint] { endpoint.clearFaults(); });
}

// The one fault of an episode, on for the whole round (the reads answered
// twice: a few at a time, in turn with passes).
std::unique_ptr<vxtest::soak::ControllerFaults> CtlSoak::episodeFaults(int number) {
    using Step = vxtest::soak::ControllerFaults::Step;
    using vxsim::Gen2Fault;
    vxsim::Gen2Endpoint& endpoint = sim_->endpoint();
    const vxsim::Gen2Match reads{-1, gen2::command::kReadProperty};
    vxtest::soak::ControllerFaults::Kind kind;
    vxtest::soak::ControllerFaults::Options options;
    options.passMin = options.passMax = 50ms;
    switch (shape_.episode) {
    case Episode::SlowKey:
        kind = {"answer-late-key", [&endpoint](vxtest::soak::Rng& rng, Step& step) {
                    // Past the 4 s an ID was once given back after, within the
                    // quarantine; the rest answered within the reply time, so
                    // that an ID given out again is waited on when the late
                    // reply comes.
                    const uint32_t key = anyKnownKey(rng);
                    const auto delay = rng.millis(5500, 8000);
                    answerOneKeyLate(endpoint, key, delay, rng.millis(600, 1400), step);
                    step.length = 60000ms;
                }};
        break;
    case Episode::Repeat:
        options.passMin = 200ms;
        options.passMax = 600ms;
        kind = {"answer-repeat", [&endpoint](vxtest::soak::Rng& rng, Step& step) {
                    // One key's reads answered at once and again a little
                    // later, the others' after a while: the ID a repeat names
                    // may meet a read still waiting for its own reply.
                    const uint32_t key = anyKnownKey(rng);
                    const auto gap = rng.millis(100, 900);
                    const int times = static_cast<int>(rng.between(1, 3));
                    const auto slow = rng.millis(600, 1400);
                    endpoint.addFault(Gen2Fault::repeat({-1, gen2::command::kReadProperty, key}, gap, times));
                    endpoint.addFault(Gen2Fault::late({}, slow));
                    step.text = "answer-repeat (" + std::to_string(times) + " reads of " + hex(key) +
                                " answered again " + std::to_string(gap.count()) + " ms apart; all else after " +
                                std::to_string(slow.count()) + " ms)";
                    step.length = gap * (times + 1) + slow;
                    step.lingers = gap * (times + 1);
                }};
        break;
    case Episode::DryPool:
        kind = {"answer-never", [&endpoint, reads](vxtest::soak::Rng&, Step& step) {
                    endpoint.addFault(Gen2Fault::drop(reads));
                    step.text = "answer-never (reads)";
                    step.length = 60000ms;
                }};
        break;
    case Episode::LostStream:
        // Now and then the controller ends a stream as asked and drops the
        // connection instead of answering: the device must not hold a
        // stream the controller no longer has.
        options.passMin = 300ms;
        options.passMax = 1000ms;
        kind = {"answer-cut", [&endpoint](vxtest::soak::Rng&, Step& step) {
                    endpoint.addFault(Gen2Fault::disconnect({-1, gen2::command::kCloseStream}));
                    endpoint.addFault(Gen2Fault::disconnect({-1, gen2::command::kAbortStream}));
                    step.text = "answer-cut (the connection dropped instead of answering a stream's close or abort)";
                    step.stops = true;
                }};
        break;
    case Episode::None:
        return nullptr;
    }
    return std::make_unique<vxtest::soak::ControllerFaults>(run_.rng(5000 + number),
                                                            std::vector<vxtest::soak::ControllerFaults::Kind>{kind},
                                                            options, [&endpoint] { endpoint.clearFaults(); });
}

LineShape drawShape(vxtest::soak::Rng& rng, vxtest::soak::Rng& timeoutRng, int number) {
    LineShape shape;
    shape.tcp = vxtest::soak::tcpForRound(rng, number);
    const char* reconnect = std::getenv("VX_SOAK_RECONNECT");
    shape.reconnect = reconnect && *reconnect ? std::string(reconnect) != "0" : rng.chance(0.5);
    if (shape.tcp) {
        // The library's default connect-timeout too: a reconnection's
        // connect that gets no answer then stalls the worker for 5 s, which
        // only a wait that keeps its own deadline survives: with
        // reconnection on always.
        const bool longConnect = timeoutRng.chance(0.5);
        shape.timeout = longConnect || shape.reconnect ? 5000ms : 2000ms;
        // Far above the slowest TCP link the header promises for this
        // time-out (a 1448-byte segment in 2 s).
        shape.slowest = 8000;
        shape.nominal = kControllerRate;
    } else {
        static const std::vector<uint32_t> bauds = {9600, 19200, 38400, 57600, 115200};
        const char* baud = std::getenv("VX_SOAK_BAUD");
        shape.baud = baud && *baud ? static_cast<uint32_t>(std::strtoul(baud, nullptr, 10)) : rng.pick(bauds);
        shape.timeout = 1000ms;
        shape.slowest = std::min(shape.baud / 10, kControllerRate);
        shape.nominal = shape.slowest;
        // Blocks of at most about 3 s of line time.
        shape.largestBlock = std::clamp<size_t>(shape.baud / 10 * 3 / kWriteFrame, 40, kLargestBlock);
        // With reconnection on, thread 0's blocks reach past what the
        // pseudo-terminal holds (12 to 16 KiB) from 57600 baud on, so that a
        // held line fails their send midway (at most about 4.3 s of line time).
        if (shape.reconnect && shape.baud >= 57600) shape.largestBlock = kLargestBlock;
        shape.largestSmallBlock = std::min(kLargestSmallBlock, shape.largestBlock / 2);
    }
    // A round's faults: the line's, the controller's, or both.
    const double focus = rng.unit();
    shape.lineFaults = focus < 0.6;
    shape.controllerFaults = focus >= 0.3;
    return shape;
}

TEST(CtlSoak, CallsKeepTheirPromisesOnAFaultyLine) {
    // 30 s in CI: at 15 s two rounds rarely met the faults that matter.
    vxtest::soak::Run run("VeltraxCTL", std::chrono::seconds(30));
    auto rng = run.rng(0);
    CtlSoak soak(run);
    {
        // Whatever the libraries start once per process is running before the count.
        vxsim::Gen2Simulator sim;
        sim.serveTcp();
        VX_CTL_DeviceHandle handle = 0;
        ASSERT_EQ(VX_CTL_Open(&handle, sim.tcpLocator().c_str(), nullptr), VX_CTL_OK);
        VX_CTL_Close(handle);
    }
    vxtest::soak::runRounds(run, "VX_CTL_Close", [&](int number) {
        // A stream of its own, apart from every other stream of the run.
        auto timeoutRng = run.rng((uint64_t{1} << 32) + static_cast<uint64_t>(number));
        const LineShape shape = drawShape(rng, timeoutRng, number);
        // Longer runs have longer rounds, room for the longest holds; the
        // last takes what is left rather than leave a remnant too short to
        // show anything.
        const int64_t shortest = run.length() > 60s ? 15000 : 5000;
        auto end = Clock::now() + rng.millis(shortest, run.length() > 60s ? 40000 : 12000);
        if (run.end() - end < milliseconds(shortest)) end = run.end();
        soak.round(number, shape, end);
    });
    soak.judgeShares();
    EXPECT_EQ(run.recorder().violationCount(), 0u) << run.recorder().summary();
}

// Each episode once in CI (about 40 s); longer runs go round them.
TEST(CtlSoak, HeldRepliesAndLostStreamsInEpisodes) {
    vxtest::soak::Run run("VeltraxCTL episodes", std::chrono::seconds(15));
    auto rng = run.rng(7);
    CtlSoak soak(run);
    static constexpr Episode kOrder[] = {Episode::DryPool, Episode::SlowKey, Episode::Repeat, Episode::LostStream};
    constexpr int kEpisodes = sizeof kOrder / sizeof kOrder[0];
    vxtest::soak::runRounds(run, "VX_CTL_Close", [&](int number) {
        LineShape shape;
        shape.episode = kOrder[(number - 1) % kEpisodes];
        shape.tcp = true;
        // Where IDs are freed by the order of replies; where a stream could
        // outlive its connection.
        shape.reconnect = shape.episode == Episode::LostStream;
        shape.timeout = 2000ms;
        shape.slowest = 8000;
        shape.nominal = kControllerRate;
        shape.lineFaults = false;
        // Long enough for the late replies of the first seconds to come.
        // Of streams, enough for a few to meet each fault: an abort whose
        // answer is lost holds the stream thread for a reply time.
        const auto length = shape.episode == Episode::SlowKey || shape.episode == Episode::LostStream
                                ? rng.millis(9000, 11000)
                            : shape.episode == Episode::Repeat ? rng.millis(5000, 7000)
                                                               : rng.millis(4000, 5000);
        soak.round(number, shape, Clock::now() + length);
    }, kEpisodes);
    EXPECT_EQ(run.recorder().violationCount(), 0u) << run.recorder().summary();
}

}  // namespace

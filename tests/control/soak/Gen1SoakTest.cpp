// A first-generation system over TCP and one over a USB adapter (the FTDI
// double's bridge) are driven at the same time, each through its own
// line-fault proxy under a seeded schedule; see QmxSoak.h for what is
// checked. CI runs it 15 s (VX_SOAK_SECONDS for longer, VX_SOAK_SEED to
// repeat a schedule).

#include "FtdiDouble.h"
#include "VeltraxIO.h"
#include "control/soak/QmxSoak.h"
#include "sim/Gen1Opcodes.h"
#include "sim/Gen1Simulator.h"
#include "sim/TcpServer.h"

namespace {

using namespace qmxsoak;
namespace gen1 = vxsim::gen1;

// Distinct per channel, so that an answer for another channel shows.
constexpr uint8_t kSensorTypes[kWorkers] = {1, 5, 9};

vxsim::SystemSetup setup() {
    vxsim::SystemSetup setup = vxsim::SystemSetup::standard(kWorkers, true);
    for (unsigned channel = 0; channel < kWorkers; ++channel) setup.channels[channel].sensorType = kSensorTypes[channel];
    return setup;
}

// The speed of a speed write (opcode, write access, then the speed,
// little-endian).
std::optional<int64_t> speedOf(const vxsim::LoggedFrame& frame) {
    const auto& bytes = frame.bytes;
    if (frame.command != gen1::kMoveSpeed || bytes.size() < 8 || bytes[3] != gen1::kWrite) return std::nullopt;
    return static_cast<uint32_t>(bytes[4]) | static_cast<uint32_t>(bytes[5]) << 8 |
           static_cast<uint32_t>(bytes[6]) << 16 | static_cast<uint32_t>(bytes[7]) << 24;
}

// The controller's own faults on position reads (the moved channel's
// module): answers late while its commands are acknowledged at once, never,
// with an error, or from another module (or of another kind), and, on TCP,
// the connection dropped instead of an answer.
std::unique_ptr<vxtest::soak::ControllerFaults> controllerFaults(vxsim::Gen1Simulator& sim, uint64_t seed,
                                                                  bool tcp) {
    using Step = vxtest::soak::ControllerFaults::Step;
    vxsim::Gen1Endpoint& endpoint = sim.endpoint();
    const uint16_t moved = setup().channels[kMovedChannel].moduleWord;
    const uint16_t other = setup().channels[kMovedChannel + 1].moduleWord;
    const vxsim::RequestMatch positions{moved, gen1::kGetPosition, -1};
    std::vector<vxtest::soak::ControllerFaults::Kind> kinds = {
        {"answer-late",
         [&endpoint, positions](vxtest::soak::Rng& rng, Step& step) {
             // Mostly past the answer wait: the answers a later call may
             // take. Many 5 to 7 s late, still owed (an answer is waited for
             // 10 s from its request) but past a shorter lifetime.
             const double draw = rng.unit();
             const auto delay = draw < 0.3    ? rng.millis(2100, 4500)
                                : draw < 0.4  ? rng.millis(100, 2100)
                                : draw < 0.9  ? rng.millis(5000, 7000)
                                              : rng.millis(4500, 60000);
             // Long enough that the reads after the first are late too:
             // only then can a later read's own answer come after an
             // earlier one's.
             step.length = delay >= 5000ms && delay <= 7000ms ? rng.millis(5500, 7500) : rng.millis(2000, 6000);
             endpoint.addFault(vxsim::Fault::late(positions, delay));
             step.text = "answer-late " + std::to_string(delay.count()) + " ms (position reads; commands answered)";
             step.lingers = delay;
             step.beyondProtocol = delay >= kLateLimit;
         }},
        {"answer-never",
         [&endpoint, positions](vxtest::soak::Rng&, Step& step) {
             endpoint.addFault(vxsim::Fault::silent(positions));
             step.text = "answer-never (position reads)";
         }},
        {"answer-error",
         [&endpoint, positions](vxtest::soak::Rng&, Step& step) {
             endpoint.addFault(vxsim::Fault::error(positions, 3));
             step.text = "answer-error (position reads)";
         }},
        {"answer-other",
         [&endpoint, positions, other, moved](vxtest::soak::Rng& rng, Step& step) {
             // A position no one set, from another module, or an
             // acknowledgement of this one: neither answers the read.
             const bool module = rng.chance(0.5);
             endpoint.addFault(vxsim::Fault::replace(
                 positions, module ? vxsim::gen1Packet(other, gen1::kPosition, {0xF0, 0xFF, 0xFF, 0x7F})
                                   : vxsim::gen1Packet(moved, gen1::kAcknowledge)));
             step.text = module ? "answer-other (another module's position)" : "answer-other (an acknowledgement)";
         }},
        {"answer-hcm",
         [&endpoint](vxtest::soak::Rng& rng, Step& step) {
             // The hand-control module: one slot chunk never answered (and
             // not written), or refused, or its answers late (EEPROM type,
             // slot size and chunks), or answered by a packet of another
             // kind, which a chunk must not take for its answer.
             const vxsim::RequestMatch slots{gen1::kHandControlAddress, gen1::kHcmConfigSlot, -1};
             const vxsim::RequestMatch module{gen1::kHandControlAddress, -1, -1};
             const double draw = rng.unit();
             if (draw < 0.2) {
                 endpoint.addFault(vxsim::Fault::silent(slots, 1));
                 step.text = "answer-hcm (a slot request never answered)";
             } else if (draw < 0.35) {
                 endpoint.addFault(vxsim::Fault::error(slots, 3, 1));
                 step.text = "answer-hcm (a slot request refused)";
             } else if (draw < 0.55) {
                 const auto delay = rng.millis(2100, 4500);
                 endpoint.addFault(vxsim::Fault::late(module, delay, 2));
                 step.text = "answer-hcm (two answers " + std::to_string(delay.count()) + " ms late)";
                 step.lingers = delay;
             } else {
                 // A packet of another kind (its EEPROM type) instead of a
                 // written chunk's answer; the chunk is not written.
                 const vxsim::RequestMatch chunks{gen1::kHandControlAddress, gen1::kHcmConfigSlot, gen1::kSlotWrite};
                 endpoint.addFault(vxsim::Fault::replace(
                     chunks, vxsim::gen1Packet(gen1::kHandControlAddress, gen1::kHcmEepromType,
                                              {0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}),
                     1));
                 step.text = "answer-hcm (a slot request answered by a packet of another kind)";
             }
         }},
        {"answer-cut",
         [&endpoint, positions](vxtest::soak::Rng&, Step& step) {
             endpoint.addFault(vxsim::Fault::disconnect(positions, 1));
             step.text = "answer-cut (the connection dropped instead of an answer)";
             step.stops = true;
         }},
    };
    if (!tcp) kinds.pop_back();
    // Late answers while commands are acknowledged are what a call most
    // easily takes for its own: drawn four times as often. The
    // hand-control module's faults twice, as its calls are few.
    kinds.push_back(kinds.front());
    kinds.push_back(kinds.front());
    kinds.push_back(kinds.front());
    kinds.push_back(kinds[4]);
    return std::make_unique<vxtest::soak::ControllerFaults>(vxtest::soak::Rng(seed, 0), std::move(kinds), kFaultTimes,
                                                            [&endpoint] { endpoint.clearFaults(); });
}

void rescanUsb() {
    char list[4096];
    size_t length = sizeof list;
    VX_IO_EnumerateDevices(VX_IO_IFACE_USB, "force-rescan\n", list, &length);
}

TEST(QmxControlSoak, FirstGenerationCallsKeepTheirPromisesOnAFaultyLine) {
    vxtest::soak::Run run("QMXControl first generation");

    vxsim::Gen1Simulator tcpSim(setup());
    tcpSim.serveTcp();
    SpeedLog tcpSpeeds(tcpSim.endpoint().frameLog(), speedOf);
    // A USB adapter's far side: no greeting, as the adapter gives none.
    vxsim::Gen1Simulator usbSim(setup());
    vxsim::TcpServer usbServer(usbSim.endpoint());
    SpeedLog usbSpeeds(usbSim.endpoint().frameLog(), speedOf);
    const VxFtdiDoubleApi* ftdi = vxftdi_api();
    ASSERT_NE(ftdi, nullptr);
    rescanUsb();
    // Before the proxies and the first open: what is left after the last
    // close is compared with this once the proxies are gone too.
    const auto before = vxtest::soak::Resources::now();
    {
        vxsim::LineProxy tcpProxy({tcpSim.tcpLocator()});
        vxsim::LineProxy usbProxy({usbServer.locator()});
        std::string serial;
        const int adapter = addBridgedAdapter(ftdi, "SOAK1-", "Veltrax QMX-I", 0x50AC0000, usbProxy.locator(), &serial);
        ASSERT_GT(adapter, 0);
        rescanUsb();

        // Over TCP a send waits for the open time-out (3000 ms) for a line
        // that takes nothing; over USB for the adapter's write time-out
        // (1000 ms). A call may first wait for an answer still owed to an
        // earlier call of its kind and module, up to 10 s from that request.
        std::vector<std::unique_ptr<TargetSoak>> soaks;
        soaks.push_back(std::make_unique<TargetSoak>(
            run, Target{"gen1 tcp", tcpProxy.locator(), "", true, &tcpProxy, 3000ms, kLateLimit, &tcpSpeeds, 1,
                        [&](unsigned channel, int32_t position) { tcpSim.model().setPosition(channel, position); },
                        kLateLimit, {}}));
        soaks.push_back(std::make_unique<TargetSoak>(
            run, Target{"gen1 usb", "usb:sn:" + serial, "", true, &usbProxy, 1000ms, kLateLimit, &usbSpeeds, 1,
                        [&](unsigned channel, int32_t position) { usbSim.model().setPosition(channel, position); },
                        kLateLimit, {}}));
        for (auto& soak : soaks) {
            ASSERT_TRUE(learnKnownValues(*soak)) << soak->target().name;
            for (unsigned channel = 0; channel < kWorkers; ++channel)
                ASSERT_EQ(soak->knownSensorType(channel), kSensorTypes[channel]) << soak->target().name;
        }

        vxsim::LineFaultSchedule tcpSchedule(tcpProxy, tcpFaults(vxtest::soak::mix(run.seed() ^ 0x7C9)));
        vxsim::LineFaultSchedule usbSchedule(usbProxy, usbFaults(vxtest::soak::mix(run.seed() ^ 0x05B)));
        soaks[0]->setSchedule(&tcpSchedule);
        soaks[1]->setSchedule(&usbSchedule);
        const auto tcpController = controllerFaults(tcpSim, run.seed() ^ 0xC71, true);
        const auto usbController = controllerFaults(usbSim, run.seed() ^ 0xC75, false);
        soaks[0]->setController(tcpController.get());
        soaks[1]->setController(usbController.get());
        soaks[0]->setSlotContents([&](unsigned slot) { return tcpSim.model().slot(static_cast<uint8_t>(slot)); });
        soaks[1]->setSlotContents([&](unsigned slot) { return usbSim.model().slot(static_cast<uint8_t>(slot)); });
        tcpController->start();
        usbController->start();
        driveAll(soaks);
        tcpSchedule.stop();
        usbSchedule.stop();
        tcpController->stop();
        usbController->stop();
        tcpController->record(run.recorder(), "gen1 tcp");
        usbController->record(run.recorder(), "gen1 usb");
        recordFaults(run.recorder(), "gen1 tcp", tcpSchedule.steps());
        recordFaults(run.recorder(), "gen1 usb", usbSchedule.steps());
        for (auto& soak : soaks) {
            soak->setSchedule(nullptr);
            soak->setController(nullptr);
            soak->checkFrameLog();
            soak->judgeShares();
        }
        ftdi->unplug(adapter);
        rescanUsb();
    }
    finishRun(run, before);
}

}  // namespace

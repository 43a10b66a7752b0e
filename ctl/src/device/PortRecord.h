#pragma once

#include <cstdint>
#include <vector>

#include "device/ReplyLedger.h"

namespace vxctl {

// What a closed device on a serial or USB line leaves for the port's next
// open in this process: the controller goes on answering after a close.
struct PortRecord {
    // Each ID whose reply may still come, in the order the replies are due,
    // held as within one open.
    struct Held {
        uint8_t id;
        ReplyLedger::Hold hold;
    };
    std::vector<Held> held;
    // The order the IDs are given out in (empty: from 1 up).
    std::vector<uint8_t> order;
    // Version answers still owed.
    uint64_t versionAnswers = 0;
};

}  // namespace vxctl

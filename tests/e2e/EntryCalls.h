#pragma once

// A request of speed-level entry 1 held on the line past its answer's
// lifetime, then calls for entry 2: each gives 15 while the owed request is
// still on its way, then one gives entry 2, and none entry 1's values.

#include <chrono>

#include "QMXControl.h"
#include "support/Wait.h"

namespace e2e {

struct EntryCalls {
    int calls = 0;
    int wrong = 0;  // 0 with another entry's values
    int other = 0;  // neither 0 nor 15
    VX_STATUS status = 15;
    unsigned v1 = 0, v2 = 0, v3 = 0;
    bool answered = false;
};

inline EntryCalls callEntry2UntilAnswered(VX_SystemIndex system, std::chrono::milliseconds within) {
    EntryCalls result;
    result.answered = vxtest::waitUntil(
        [&] {
            result.v1 = result.v2 = result.v3 = 0;
            result.status = VX_ReadSpeedLevelTableEntry_S(system, 2, &result.v1, &result.v2, &result.v3);
            ++result.calls;
            if (result.status == 0 && result.v1 != 21) ++result.wrong;
            if (result.status != 0 && result.status != 15) ++result.other;
            return result.status == 0;
        },
        within);
    return result;
}

}  // namespace e2e

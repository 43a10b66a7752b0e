// The slot pool hands out the request ID free for longest (at first 1 to
// 239 in order), so that a late or repeated reply finds its ID free, and
// none once all 239 are taken.

#include <gtest/gtest.h>

#include <vector>

#include "device/CommandSlot.h"

namespace {

using vxctl::CommandSlotPool;
using vxctl::SlotKind;

struct NoEvents : vxctl::SlotEvents {
    void woken(uint8_t) override {}
    void released(uint8_t) override {}
    void dueAt(Time) override {}
    void ready(const VX_CTL_Event&) override {}
    void unqueued(VX_CTL_TransmitHandle, uint8_t) override {}
};

TEST(CommandSlotPool, HandsOutTheIdFreeForLongestAndNoneWhenAllAreTaken) {
    NoEvents events;
    CommandSlotPool pool(events);
    const CommandSlotPool::Time now{};
    for (uint8_t id = vxctl::kFirstRequestId; id <= vxctl::kLastRequestId; ++id)
        EXPECT_EQ(pool.allocate(SlotKind::Read, now, now).id, id);
    EXPECT_EQ(pool.allocate(SlotKind::Write, now, now).id, 0);
    EXPECT_EQ(pool.inUse(), 239u);

    // Freed out of order: handed out again in the order they were freed.
    const uint8_t freed[] = {239, 128, 64, 63, 1, 127};
    for (uint8_t id : freed) pool.letGo(id);
    for (uint8_t id : freed) {
        EXPECT_EQ(pool.allocate(SlotKind::Write, now, now).id, id);
        EXPECT_EQ(pool.slot(id).kind, SlotKind::Write);
    }
    EXPECT_EQ(pool.allocate(SlotKind::Read, now, now).id, 0);
    for (uint8_t id = vxctl::kFirstRequestId; id <= vxctl::kLastRequestId; ++id) pool.letGo(id);
    EXPECT_EQ(pool.inUse(), 0u);
}

}  // namespace

#pragma once

#include <cstddef>

namespace vxio {

// What one send did to its line: the bytes the line took, and how many of
// what the line held it discarded when the send gave it up (the tail of
// what was written, which may reach into earlier sends).
struct SendCount {
    size_t written = 0;
    size_t discarded = 0;
};

}  // namespace vxio

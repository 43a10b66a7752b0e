#include "platform/SpinAdvice.h"

#include <algorithm>

namespace vxplatform {

bool SpinAdvice::spin(unsigned cpus) {
    if (cpus < 2) return false;
    if (left_ > 0) {
        --left_;
        return false;
    }
    return true;
}

void SpinAdvice::spun(bool answered) {
    if (answered) {
        backoff_ = 0;
        left_ = 0;
        return;
    }
    backoff_ = std::min(backoff_ == 0 ? 1 : backoff_ * 2, kMaxBackoff);
    left_ = backoff_;
}

}  // namespace vxplatform

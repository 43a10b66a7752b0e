#include "device/Reconnection.h"

#include <algorithm>

namespace vxctl {

void Reconnection::reset() {
    budgetEnds_.reset();
    nextAtOnce_ = false;
    probation_.reset();
}

void Reconnection::lost(uint64_t line, Time now) {
    const bool onProbation = probation_ && probation_->line == line;
    probation_.reset();
    // Lost before it counted as made: its outage goes on.
    if (onProbation && budgetEnds_) return;
    budgetEnds_ = now + settings_.budget;
    nextAtOnce_ = true;
}

std::optional<Reconnection::Next> Reconnection::next(Time now) const {
    if (!budgetEnds_ || probation_) return std::nullopt;
    Time at = now;
    if (!nextAtOnce_ && lastAttempt_) at = std::max(now, *lastAttempt_ + settings_.interval);
    if (at >= *budgetEnds_) return Next{std::max(now, *budgetEnds_), false};
    return Next{at, true};
}

Reconnection::Time Reconnection::attempt(Time now) {
    lastAttempt_ = now;
    nextAtOnce_ = false;
    return budgetEnds_.value_or(now);
}

Reconnection::Report Reconnection::gaveUp() {
    reset();
    return Report::Lost;
}

Reconnection::Report Reconnection::connected(uint64_t line, Time now, bool made) {
    if (!budgetEnds_) return Report::None;
    if (made) return this->made();
    probation_ = Probation{line, now};
    return Report::None;
}

Reconnection::Report Reconnection::received(uint64_t line) {
    if (!probation_ || probation_->line != line) return Report::None;
    return made();
}

Reconnection::Report Reconnection::due(Time now) {
    if (!probation_ || now < probation_->since + settings_.interval) return Report::None;
    return made();
}

std::optional<Reconnection::Time> Reconnection::nextDue() const {
    if (!probation_) return std::nullopt;
    return probation_->since + settings_.interval;
}

Reconnection::Report Reconnection::made() {
    reset();
    return Report::Remade;
}

}  // namespace vxctl

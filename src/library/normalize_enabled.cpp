/*
 * Holds one process-wide atomic flag, off at start; relaxed access orders no other memory around
 * it.
 */
#include "library/normalize_enabled.h"

#include <atomic>

namespace kiv {
namespace {

std::atomic<bool> enabled{false};

}  // namespace

bool normalizeEnabled() { return enabled.load(std::memory_order_relaxed); }

void setNormalizeEnabled(bool on) { enabled.store(on, std::memory_order_relaxed); }

}  // namespace kiv

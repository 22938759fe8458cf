#pragma once

namespace kiv {

// The user's answer to an offered update, in the updater's order.
enum class UpdateChoice { skip, install, dismiss };

}  // namespace kiv

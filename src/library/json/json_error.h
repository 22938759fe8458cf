#pragma once

#include "library/described_error.h"

namespace kiv {

// Text that is not the JSON the library expects: malformed, the wrong type, a missing member.
using JsonError = DescribedError<struct JsonErrorKind>;

}  // namespace kiv

#pragma once

#include "library/described_error.h"

namespace kiv {

// A failed write of library.json, with the reason as the log and the alert show it.
using LibraryError = DescribedError<struct LibraryErrorKind>;

}  // namespace kiv

#pragma once

#include "library/library_store.h"
#include "library/recording.h"

#include <QList>

namespace kiv {

// library.json as read at launch: its clips newest first, and the store that read it (which knows
// whether an unreadable file could be set aside).
struct LaunchLibrary {
    LibraryStore store;
    QList<Recording> recordings;
};

}  // namespace kiv

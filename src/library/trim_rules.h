#pragma once

#include "library/recording.h"

namespace kiv::TrimRules {

// Where a trim handle may go while the user drags it or a key moves it.
enum class Handle { start, end };

struct Snapping {
    bool silenceEdge = false;  // snap a handle to the silence edge near it
    bool operator==(const Snapping&) const = default;
};

struct DragSession {
    Handle handle = Handle::start;  // fixed for the session
    Snapping snapping;
    bool operator==(const DragSession&) const = default;
};

// The position the handle takes for a proposed one: within the clip, at least the shortest kept
// region away from the other handle, snapped to the silence edge within 0.03 when asked.
double dragTarget(Handle handle, const Recording& clip, Snapping snapping, double proposed);
double clamp(Handle handle, const Recording& clip, Snapping snapping, double proposed);

}  // namespace kiv::TrimRules

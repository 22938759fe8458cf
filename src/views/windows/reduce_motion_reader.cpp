#include "views/windows/reduce_motion_reader.h"

#include <QJSEngine>

namespace kiv {

ReduceMotionReader::ReduceMotionReader() {
    connect(&desktop_, &DesktopAnimations::reduceMotionChanged, this, &ReduceMotionReader::systemChanged);
}

ReduceMotionReader* ReduceMotionReader::create(QQmlEngine*, QJSEngine*) {
    // One reader for the process: every window and engine sees the same setting.
    static ReduceMotionReader reader;
    QJSEngine::setObjectOwnership(&reader, QJSEngine::CppOwnership);
    return &reader;
}

}  // namespace kiv

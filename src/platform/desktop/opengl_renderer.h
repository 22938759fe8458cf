#pragma once

#include <QString>

#include <optional>

namespace kiv {

// The name the OpenGL driver gives its renderer ("llvmpipe (LLVM 15.0.6, 256 bits)", "AMD Radeon ..."),
// from a context made and dropped for the question; none when no OpenGL context can be made. Needs the
// GUI application.
std::optional<QString> openGLRendererName();

}  // namespace kiv

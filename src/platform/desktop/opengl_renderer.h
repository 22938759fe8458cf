#pragma once

#include <QString>

#include <optional>

namespace kiv {

// Whether the kernel offers a graphics processor's render node (/dev/dri/renderD*). Without one, Mesa's
// OpenGL can only draw on the CPU. Costs no OpenGL driver loaded.
bool hasGraphicsRenderNode();

// The name the OpenGL driver gives its renderer ("llvmpipe (LLVM 15.0.6, 256 bits)", "AMD Radeon ..."),
// from a context made and dropped for the question; none when no OpenGL context can be made. Needs the
// GUI application. Loads the OpenGL driver: a second or more for llvmpipe on a busy machine.
std::optional<QString> openGLRendererName();

}  // namespace kiv

#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace kiv {

// Which scene-graph backend the windows draw with. Qt Quick's OpenGL path on a software OpenGL driver
// (Mesa's llvmpipe, as on machines without a working graphics driver) costs about twenty times the CPU
// of its own software backend; a GPU keeps OpenGL. A backend the user names in the environment wins.
struct RenderBackend {
    enum class Kind { userChosen, software, openGL };

    struct Environment {
        QString quickBackend;  // QT_QUICK_BACKEND
        QString rhiBackend;    // QSG_RHI_BACKEND
        QString renderLoop;    // QSG_RENDER_LOOP
        bool softwareGL = false;  // LIBGL_ALWAYS_SOFTWARE asks Mesa for its software driver
    };

    // What the machine offers: a graphics processor's render node, and the OpenGL renderer's name (none
    // when OpenGL cannot be used), asked only where the rest does not decide, as it loads the driver.
    struct Machine {
        bool renderNode = false;
        std::function<std::optional<QString>()> renderer;
    };

    Kind kind = Kind::openGL;
    QString reason;
    // A software OpenGL driver swaps without waiting for the display: Qt Quick's threaded render loop
    // would then draw as fast as it can. The basic loop advances animations on a timer instead.
    bool basicRenderLoop = false;

    static RenderBackend choose(const Environment& environment, const Machine& machine);
    static bool isSoftwareRenderer(const QString& renderer);

    // The choice and its reason, as the log says them.
    QString describe() const;

    // Chooses for this process's environment and OpenGL driver, logs the choice and its reason, and sets
    // it for every window made from now on. Call before the first window.
    static RenderBackend applyForThisMachine();
};

}  // namespace kiv

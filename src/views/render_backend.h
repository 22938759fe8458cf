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
    };

    Kind kind = Kind::openGL;
    QString reason;
    // A software OpenGL driver swaps without waiting for the display: Qt Quick's threaded render loop
    // would then draw as fast as it can. The basic loop advances animations on a timer instead.
    bool basicRenderLoop = false;

    // `renderer` answers with the OpenGL renderer's name, none when OpenGL cannot be used; it is not
    // asked when the environment already decides.
    static RenderBackend choose(const Environment& environment,
                                const std::function<std::optional<QString>()>& renderer);
    static bool isSoftwareRenderer(const QString& renderer);

    // The choice and its reason, as the log says them.
    QString describe() const;

    // Chooses for this process's environment and OpenGL driver, logs the choice and its reason, and sets
    // it for every window made from now on. Call before the first window.
    static RenderBackend applyForThisMachine();
};

}  // namespace kiv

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
    };

    Kind kind = Kind::openGL;
    QString reason;

    // `renderer` answers with the OpenGL renderer's name, none when OpenGL cannot be used; it is only
    // asked when the environment names no backend.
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

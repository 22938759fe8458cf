/*
 * Picks how Qt Quick draws, from three environment variables and the OpenGL renderer's name, then
 * applies and logs the pick. applyForThisMachine reads the variables and hands them to choose
 * along with a callback for the name, so choose itself changes no process state. The returned
 * value then drives the side effects: its kind selects the graphics API, and its flag sets the
 * render loop variable.
 */
#include "views/render_backend.h"

#include "platform/core/log_category.h"
#include "platform/desktop/opengl_renderer.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

#include <array>

namespace kiv {

bool RenderBackend::isSoftwareRenderer(const QString& renderer) {
    // Matched as substrings in any letter case, so a longer name such as "LLVMpipe (256 bits)"
    // still counts as software.
    constexpr std::array softwareNames = {"llvmpipe", "softpipe", "swrast", "software rasterizer"};
    for (const char* name : softwareNames) {
        if (renderer.contains(QLatin1String(name), Qt::CaseInsensitive)) return true;
    }
    return false;
}

RenderBackend RenderBackend::choose(const Environment& environment,
                                    const std::function<std::optional<QString>()>& renderer) {
    // Tested first, so it wins when both backend variables are set.
    if (!environment.quickBackend.isEmpty())
        return {Kind::userChosen, "QT_QUICK_BACKEND=" + environment.quickBackend + " is set"};
    if (!environment.rhiBackend.isEmpty()) {
        RenderBackend chosen{Kind::userChosen, "QSG_RHI_BACKEND=" + environment.rhiBackend + " is set"};
        // A user's "opengl" with no render loop named is the one user choice that goes on to ask
        // for the renderer. "vulkan", or a loop already set, returns here.
        if (environment.rhiBackend.compare("opengl", Qt::CaseInsensitive) != 0 || !environment.renderLoop.isEmpty())
            return chosen;
        // Without a name the user's choice still stands, with the render loop left alone.
        if (const std::optional<QString> name = renderer(); name && isSoftwareRenderer(*name)) {
            chosen.basicRenderLoop = true;
            chosen.reason += ", on the OpenGL renderer \"" + *name + "\", which has no vertical sync";
        }
        return chosen;
    }
    const std::optional<QString> name = renderer();
    if (!name) return {Kind::software, QStringLiteral("no OpenGL context can be made")};
    if (isSoftwareRenderer(*name)) return {Kind::software, "the OpenGL renderer \"" + *name + "\" draws on the CPU"};
    return {Kind::openGL, "the OpenGL renderer \"" + *name + "\" is a graphics processor"};
}

QString RenderBackend::describe() const {
    switch (kind) {
        case Kind::userChosen:
            return "as the environment says" + QString(basicRenderLoop ? ", drawn by the basic render loop" : "") +
                   ", since " + reason;
        case Kind::software: return "Qt Quick's software backend, since " + reason;
        case Kind::openGL: return "OpenGL, since " + reason;
    }
    return reason;
}

RenderBackend RenderBackend::applyForThisMachine() {
    const RenderBackend choice = choose({qEnvironmentVariable("QT_QUICK_BACKEND"), qEnvironmentVariable("QSG_RHI_BACKEND"),
                                         qEnvironmentVariable("QSG_RENDER_LOOP")},
                                        [] { return openGLRendererName(); });
    // Qt Quick has no call for its render loop: the variable is read when the first window is made.
    if (choice.basicRenderLoop) qputenv("QSG_RENDER_LOOP", "basic");
    // A user's choice matches neither condition, so no call here overrides the environment.
    if (choice.kind == Kind::software) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (choice.kind == Kind::openGL) QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    qCInfo(appLogCategory).noquote() << "Renderer:" << choice.describe();
    return choice;
}

}  // namespace kiv

#include "views/render_backend.h"

#include "platform/core/log_category.h"
#include "platform/desktop/opengl_renderer.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

#include <array>

namespace kiv {

bool RenderBackend::isSoftwareRenderer(const QString& renderer) {
    constexpr std::array softwareNames = {"llvmpipe", "softpipe", "swrast", "software rasterizer"};
    for (const char* name : softwareNames) {
        if (renderer.contains(QLatin1String(name), Qt::CaseInsensitive)) return true;
    }
    return false;
}

RenderBackend RenderBackend::choose(const Environment& environment,
                                    const std::function<std::optional<QString>()>& renderer) {
    if (!environment.quickBackend.isEmpty())
        return {Kind::userChosen, "QT_QUICK_BACKEND=" + environment.quickBackend + " is set"};
    if (!environment.rhiBackend.isEmpty())
        return {Kind::userChosen, "QSG_RHI_BACKEND=" + environment.rhiBackend + " is set"};
    const std::optional<QString> name = renderer();
    if (!name) return {Kind::software, QStringLiteral("no OpenGL context can be made")};
    if (isSoftwareRenderer(*name)) return {Kind::software, "the OpenGL renderer \"" + *name + "\" draws on the CPU"};
    return {Kind::openGL, "the OpenGL renderer \"" + *name + "\" is a graphics processor"};
}

QString RenderBackend::describe() const {
    switch (kind) {
        case Kind::userChosen: return "as the environment says, since " + reason;
        case Kind::software: return "Qt Quick's software backend, since " + reason;
        case Kind::openGL: return "OpenGL, since " + reason;
    }
    return reason;
}

RenderBackend RenderBackend::applyForThisMachine() {
    const RenderBackend choice = choose({qEnvironmentVariable("QT_QUICK_BACKEND"), qEnvironmentVariable("QSG_RHI_BACKEND")},
                                        [] { return openGLRendererName(); });
    if (choice.kind == Kind::software) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (choice.kind == Kind::openGL) QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    qCInfo(appLogCategory).noquote() << "Renderer:" << choice.describe();
    return choice;
}

}  // namespace kiv

/*
 * Decides which graphics path Qt Quick draws with and applies it to the process. choose works from
 * the environment and machine values passed to it and sets nothing itself. applyForThisMachine
 * gathers the real values, calls choose, then sets the render loop and graphics API and logs the
 * reason.
 */
#include "views/windows/render_backend.h"

#include "platform/core/log_category.h"
#include "platform/desktop/opengl_renderer.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

#include <array>

namespace kiv {

// Matches the name anywhere and in either case, since drivers put details around it: "LLVMPIPE
// (256 bits)" counts as software.
bool RenderBackend::isSoftwareRenderer(const QString& renderer) {
    constexpr std::array softwareNames = {"llvmpipe", "softpipe", "swrast", "software rasterizer"};
    for (const char* name : softwareNames) {
        if (renderer.contains(QLatin1String(name), Qt::CaseInsensitive)) return true;
    }
    return false;
}

namespace {

// What the OpenGL renderer is, as far as this run needs to know: a software one (and which), a graphics
// processor (its name), or none at all.
struct OpenGLRenderer {
    std::optional<QString> software;
    std::optional<QString> hardware;

    // Fills at most one field; both stay empty when no renderer name is available. The flag and
    // the render node are checked first, which spares the driver-loading query where they settle
    // the matter. Once both let it through, machine.renderer must hold a function.
    static OpenGLRenderer of(const RenderBackend::Environment& environment, const RenderBackend::Machine& machine) {
        if (environment.softwareGL) return {QStringLiteral("Mesa's software driver, as LIBGL_ALWAYS_SOFTWARE asks"), {}};
        if (!machine.renderNode) return {QStringLiteral("Mesa's software driver, with no graphics processor in /dev/dri"), {}};
        const std::optional<QString> name = machine.renderer();
        if (!name) return {};
        // The quotes are part of the text here because the other software reasons are plain
        // phrases; a hardware name stays bare and choose quotes it.
        if (RenderBackend::isSoftwareRenderer(*name)) return {"\"" + *name + "\"", {}};
        return {{}, name};
    }
};

}  // namespace

// The order is the precedence: QT_QUICK_BACKEND ends the decision at once, then QSG_RHI_BACKEND,
// and the machine decides only when both are empty.
RenderBackend RenderBackend::choose(const Environment& environment, const Machine& machine) {
    if (!environment.quickBackend.isEmpty())
        return {Kind::userChosen, "QT_QUICK_BACKEND=" + environment.quickBackend + " is set"};
    if (!environment.rhiBackend.isEmpty()) {
        RenderBackend chosen{Kind::userChosen, "QSG_RHI_BACKEND=" + environment.rhiBackend + " is set"};
        // A backend other than OpenGL, or a render loop the user has already named, is left
        // exactly as the environment has it.
        if (environment.rhiBackend.compare("opengl", Qt::CaseInsensitive) != 0 || !environment.renderLoop.isEmpty())
            return chosen;
        // With QSG_RHI_BACKEND=opengl, LIBGL_ALWAYS_SOFTWARE=1 and no render loop named, the kind
        // stays userChosen and just the loop changes to basic.
        if (const OpenGLRenderer renderer = OpenGLRenderer::of(environment, machine); renderer.software) {
            chosen.basicRenderLoop = true;
            chosen.reason += ", and its OpenGL renderer, " + *renderer.software + ", has no vertical sync";
        }
        return chosen;
    }
    const OpenGLRenderer renderer = OpenGLRenderer::of(environment, machine);
    if (renderer.software) return {Kind::software, "the OpenGL renderer, " + *renderer.software + ", draws on the CPU"};
    // Without any OpenGL renderer the software backend is the one that can still draw.
    if (!renderer.hardware) return {Kind::software, QStringLiteral("no OpenGL context can be made")};
    return {Kind::openGL, "the OpenGL renderer \"" + *renderer.hardware + "\" is a graphics processor"};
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
    const QString softwareGL = qEnvironmentVariable("LIBGL_ALWAYS_SOFTWARE");
    // LIBGL_ALWAYS_SOFTWARE counts as asked for unless it is unset, empty, "0" or "false". The
    // renderer goes in as a function, so the driver is not loaded before choose needs its name.
    const RenderBackend choice =
        choose({qEnvironmentVariable("QT_QUICK_BACKEND"), qEnvironmentVariable("QSG_RHI_BACKEND"),
                qEnvironmentVariable("QSG_RENDER_LOOP"), !softwareGL.isEmpty() && softwareGL != "0" && softwareGL != "false"},
               {hasGraphicsRenderNode(), [] { return openGLRendererName(); }});
    // Qt Quick has no call for its render loop: the variable is read when the first window is made.
    if (choice.basicRenderLoop) qputenv("QSG_RENDER_LOOP", "basic");
    // For userChosen neither call is made, so Qt's own reading of the environment variables
    // stands.
    if (choice.kind == Kind::software) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (choice.kind == Kind::openGL) QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    qCInfo(appLogCategory).noquote() << "Renderer:" << choice.describe();
    return choice;
}

}  // namespace kiv

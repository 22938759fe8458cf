#include "views/windows/render_backend.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Kind = RenderBackend::Kind;

struct Case {
    const char* name;
    RenderBackend::Environment environment;
    bool renderNode;
    std::optional<QString> renderer;
    Kind kind;
    const char* reasonHas;
    bool asks;
    bool basicLoop = false;
};

const QString llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
const QString radeon = "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)";

TEST(RenderBackend, SoftwareOpenGLGetsTheSoftwareBackendAndTheUsersChoiceWins) {
    const Case cases[] = {
        // Without a render node Mesa has only its software driver: no driver is loaded to ask.
        {"no render node", {}, false, llvmpipe, Kind::software, "no graphics processor", false},
        {"LIBGL_ALWAYS_SOFTWARE", {"", "", "", true}, true, radeon, Kind::software, "LIBGL_ALWAYS_SOFTWARE", false},
        // A render node whose driver is missing, or an X server without direct rendering (Xvfb).
        {"llvmpipe beside a render node", {}, true, llvmpipe, Kind::software, "\"llvmpipe (LLVM 15.0.6, 256 bits)\"", true},
        {"softpipe", {}, true, QString("softpipe"), Kind::software, "softpipe", true},
        {"old swrast", {}, true, QString("Mesa DRI swrast"), Kind::software, "draws on the CPU", true},
        {"the rasterizer by its long name", {}, true, QString("Software Rasterizer"), Kind::software, "draws on the CPU", true},
        {"no OpenGL", {}, true, std::nullopt, Kind::software, "no OpenGL context", true},
        {"a GPU", {}, true, radeon, Kind::openGL, "graphics processor", true},
        {"an Intel GPU", {}, true, QString("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), Kind::openGL, "graphics processor", true},
        {"QT_QUICK_BACKEND", {"software", "opengl", ""}, true, radeon, Kind::userChosen, "QT_QUICK_BACKEND=software", false},
        {"QT_QUICK_BACKEND on no GPU", {"rhi", "", ""}, false, llvmpipe, Kind::userChosen, "QT_QUICK_BACKEND=rhi", false},
        // OpenGL the user asks for on a driver without vertical sync is drawn by the basic render loop.
        {"QSG_RHI_BACKEND on llvmpipe", {"", "opengl", ""}, true, llvmpipe, Kind::userChosen, "no vertical sync", true, true},
        {"QSG_RHI_BACKEND without a GPU", {"", "opengl", ""}, false, llvmpipe, Kind::userChosen, "no vertical sync", false, true},
        {"QSG_RHI_BACKEND on a GPU", {"", "opengl", ""}, true, radeon, Kind::userChosen, "QSG_RHI_BACKEND=opengl", true, false},
        {"QSG_RHI_BACKEND and the user's render loop", {"", "opengl", "threaded"}, false, llvmpipe, Kind::userChosen,
         "QSG_RHI_BACKEND=opengl", false, false},
        {"QSG_RHI_BACKEND=vulkan", {"", "vulkan", ""}, false, llvmpipe, Kind::userChosen, "QSG_RHI_BACKEND=vulkan", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        const RenderBackend choice = RenderBackend::choose(c.environment, {c.renderNode, [&] {
                                                                               ++asked;
                                                                               return c.renderer;
                                                                           }});
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_TRUE(choice.reason.contains(c.reasonHas)) << choice.reason.toStdString();
        EXPECT_EQ(choice.basicRenderLoop, c.basicLoop);
        // The driver is loaded to ask at most once, and only where nothing else decides.
        EXPECT_EQ(asked, c.asks ? 1 : 0);
    }
}

}  // namespace
}  // namespace kiv

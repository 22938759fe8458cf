#include "views/render_backend.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Kind = RenderBackend::Kind;

struct Case {
    const char* name;
    RenderBackend::Environment environment;
    std::optional<QString> renderer;
    Kind kind;
    const char* reasonHas;
    bool asks = true;
    bool basicLoop = false;
};

TEST(RenderBackend, SoftwareOpenGLGetsTheSoftwareBackendAndTheUsersChoiceWins) {
    const Case cases[] = {
        {"llvmpipe", {}, QString("llvmpipe (LLVM 15.0.6, 256 bits)"), Kind::software, "llvmpipe (LLVM 15.0.6, 256 bits)"},
        {"softpipe", {}, QString("softpipe"), Kind::software, "softpipe"},
        {"old swrast", {}, QString("Mesa DRI swrast"), Kind::software, "draws on the CPU"},
        {"Mesa's rasterizer by its long name", {}, QString("Software Rasterizer"), Kind::software, "draws on the CPU"},
        {"no OpenGL", {}, std::nullopt, Kind::software, "no OpenGL context"},
        {"a GPU", {}, QString("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)"), Kind::openGL,
         "graphics processor"},
        {"an Intel GPU", {}, QString("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), Kind::openGL, "graphics processor"},
        {"QT_QUICK_BACKEND", {"software", "opengl", ""}, QString("llvmpipe"), Kind::userChosen, "QT_QUICK_BACKEND=software", false},
        // OpenGL the user asks for on a driver without vertical sync is drawn by the basic render loop.
        {"QSG_RHI_BACKEND on llvmpipe", {"", "opengl", ""}, QString("llvmpipe (LLVM 15.0.6, 256 bits)"), Kind::userChosen,
         "no vertical sync", true, true},
        {"QSG_RHI_BACKEND on a GPU", {"", "opengl", ""}, QString("AMD Radeon RX 6600"), Kind::userChosen,
         "QSG_RHI_BACKEND=opengl", true, false},
        {"QSG_RHI_BACKEND and the user's render loop", {"", "opengl", "threaded"}, QString("llvmpipe"), Kind::userChosen,
         "QSG_RHI_BACKEND=opengl", false, false},
        {"QSG_RHI_BACKEND=vulkan", {"", "vulkan", ""}, QString("llvmpipe"), Kind::userChosen, "QSG_RHI_BACKEND=vulkan", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool asked = false;
        const RenderBackend choice = RenderBackend::choose(c.environment, [&] {
            asked = true;
            return c.renderer;
        });
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_TRUE(choice.reason.contains(c.reasonHas)) << choice.reason.toStdString();
        EXPECT_EQ(choice.basicRenderLoop, c.basicLoop);
        // Where the environment decides, no OpenGL context is made to ask.
        EXPECT_EQ(asked, c.asks);
    }
}

}  // namespace
}  // namespace kiv

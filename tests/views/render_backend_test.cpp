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
        {"QT_QUICK_BACKEND", {"software", ""}, QString("AMD Radeon RX 6600"), Kind::userChosen, "QT_QUICK_BACKEND=software"},
        {"QSG_RHI_BACKEND on llvmpipe", {"", "opengl"}, QString("llvmpipe"), Kind::userChosen, "QSG_RHI_BACKEND=opengl"},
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
        // A backend the user named needs no OpenGL context made to ask.
        EXPECT_EQ(asked, c.kind != Kind::userChosen);
    }
}

}  // namespace
}  // namespace kiv

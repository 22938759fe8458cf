#include "support/running_program.h"
#include "support/sound_server.h"
#include "support/wait_until.h"
#include "support/x_server.h"

#include <QFile>

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace kiv {
namespace {

using namespace std::chrono_literals;

// Sets the renderer's variables of this process (which the program inherits) for one run, and puts
// the test script's back after it.
class RendererVariables {
public:
    RendererVariables(const char* name, const char* value) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (qEnvironmentVariableIsSet(names[i])) saved[i] = qgetenv(names[i]);
            qunsetenv(names[i]);
        }
        if (name) qputenv(name, value);
    }
    ~RendererVariables() {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (saved[i]) qputenv(names[i], *saved[i]);
            else qunsetenv(names[i]);
        }
    }
    RendererVariables(const RendererVariables&) = delete;
    RendererVariables& operator=(const RendererVariables&) = delete;

private:
    static constexpr std::array names = {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "QSG_RENDER_LOOP"};
    std::array<std::optional<QByteArray>, 3> saved;
};

QString earlierLog(const test::ProgramHome& home) {
    QFile file(home.diagnostics() + "/kiv.log");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// On a display whose OpenGL draws on the CPU (Xvfb: Mesa's llvmpipe), the real program draws its window
// with Qt Quick's software backend and logs why; a backend the user names in the environment wins.
TEST(RenderBackendProgram, SoftwareOpenGLDrawsWithTheSoftwareBackendAndTheUsersChoiceWins) {
    test::PrivateXServer x;
    if (!x.isRunning()) GTEST_SKIP() << "Xvfb is not installed";
    test::SoundServer sound;
    test::OtherXClient screen;
    ASSERT_TRUE(screen.isConnected());
    test::ProgramHome home;
    home.skipFirstRun();

    struct Case {
        const char* variable;
        const char* value;
        const char* logged;
    };
    const Case cases[] = {
        {nullptr, nullptr, "[kiv] renderer: Qt Quick's software backend, since the OpenGL renderer, "},
        {"QT_QUICK_BACKEND", "software", "[kiv] renderer: as the environment says, since QT_QUICK_BACKEND=software is set"},
        {"QSG_RHI_BACKEND", "opengl", "[kiv] renderer: as the environment says, drawn by the basic render loop, since "
                                      "QSG_RHI_BACKEND=opengl is set, and its OpenGL renderer, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "chosen by the program");
        const qsizetype before = earlierLog(home).count(c.logged);
        const RendererVariables variables(c.variable, c.value);
        test::RunningProgram program(home, test::RunningProgram::Desktop{x.display(), sound.address()});
        ASSERT_TRUE(program.waitForStart()) << program.log().toStdString();
        EXPECT_TRUE(test::waitUntil([&] { return program.log().count(c.logged) > before; }, 10000ms))
            << program.log().toStdString();
        // The window comes on screen, drawn: its middle shows the window's ground, not the bare screen.
        QRect shown;
        ASSERT_TRUE(test::waitUntil([&] {
            for (const auto& window : screen.shownWindows())
                if (window.frame.width() >= 600 && window.frame.height() >= 400) shown = window.frame;
            if (shown.isEmpty()) return false;
            const QImage middle = screen.grab(QRect(shown.center(), QSize(1, 1)));
            return !middle.isNull() && middle.pixelColor(0, 0) != QColor(Qt::black);
        }, 30000ms)) << program.log().toStdString();
        EXPECT_TRUE(program.terminate());
    }
}

}  // namespace
}  // namespace kiv

#include "desktop.h"
#include "heard_sound.h"

#include "support/tone_player.h"
#include "support/wait_until.h"
#include "views/popup_metrics.h"

#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

constexpr qint64 bytesPerSecond = 48000 * 2 * 4;
constexpr std::uint8_t escape = 9;
// The popups' card and the line between the source popup's sections.
const QColor popupColor("#232326");
const QColor lineColor("#36363a");

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

// The Source button stands left of the 128-point Record button at the top bar's right end.
QPoint sourceButton(const QRect& window) { return {window.right() + 1 - 16 - 128 - 8 - 16, window.top() + 12 + 24}; }

// The source popup as the screen shows it under the Source button: its card's top and the line that
// parts the computer's sound from the inputs, which runs across the whole card.
struct ShownSourcePopup {
    QRect card;  // down to the line
    int line = 0;

    // The inputs' switch, 32 points high, 8 points under the line.
    QPoint inputsSwitch() const { return {card.left() + card.width() / 3, line + 1 + 8 + 16}; }
    bool operator==(const ShownSourcePopup&) const = default;
};

std::optional<ShownSourcePopup> findSourcePopup(OtherXClient& person, const QRect& window) {
    const QPoint button = sourceButton(window);
    const QRect area(window.left(), button.y(), window.width(), window.height() / 2);
    const QImage shown = person.grab(area);
    if (shown.isNull()) return std::nullopt;
    const int x = button.x() - area.left();
    int top = 24;  // below the button
    while (top < shown.height() && !near(shown.pixelColor(x, top), popupColor)) ++top;
    int line = top;
    while (line < shown.height() && !near(shown.pixelColor(x, line), lineColor)) ++line;
    if (line >= shown.height()) return std::nullopt;
    int left = x, right = x;
    while (left > 0 && near(shown.pixelColor(left - 1, line), lineColor)) --left;
    while (right + 1 < shown.width() && near(shown.pixelColor(right + 1, line), lineColor)) ++right;
    return ShownSourcePopup{QRect(QPoint(left, top), QPoint(right, line)).translated(area.topLeft()), area.top() + line};
}

// A tone's amplitude in the second from `at`: the median over its tenths, short enough that an input
// kept to the output's clock a frame at a time keeps its phase in each, and many enough that a tenth
// a busy server left silent does not count.
double amplitudeInSecond(const HeardSound& sound, double hz, double at) {
    std::vector<double> tenths;
    for (int tenth = 0; tenth < 10; ++tenth) {
        HeardSound piece = sound.from(static_cast<std::size_t>((at + tenth / 10.0) * sound.rate));
        piece.samples.resize(std::min(piece.samples.size(), static_cast<std::size_t>(sound.rate / 10 * sound.channels)));
        tenths.push_back(piece.amplitudeAt(hz));
    }
    std::nth_element(tenths.begin(), tenths.begin() + 5, tenths.end());
    return tenths[5];
}

// A person opens the Source popup, switches "Mics and inputs" on and records a program's tone: the
// clip holds the program's tone and the input's, each about as loud as it was sent.
TEST(InputTake, TheInputSwitchedOnInTheSourcePopupIsInTheTake) {
    Desktop desktop;
    if (!desktop.x.isRunning()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(desktop.ready());
    desktop.home.skipFirstRun();
    // An input on a clock of its own at half of full scale: PulseAudio's sine source, which hands over
    // its sound in blocks of up to two seconds; PipeWire has none, so there a tone player feeds one.
    if (desktop.sound.kind() == SoundServer::Kind::pulseaudio)
        ASSERT_GE(desktop.sound.load("module-sine-source", {"source_name=deskmic", "frequency=1000", "rate=48000"}), 0);
    else
        ASSERT_GE(desktop.sound.addMicrophone("deskmic", 48000, {1000}), 0);
    ASSERT_TRUE(desktop.sound.pactl({"set-default-source", "deskmic"}));
    TonePlayer alto(desktop.sound, "Alto", "org.example.Alto", 440);
    ASSERT_TRUE(alto.started());

    const auto program = desktop.launch();
    ASSERT_TRUE(program);
    ASSERT_TRUE(desktop.waitForMainWindow()) << program->log().toStdString();
    const auto window = desktop.mainWindow();
    ASSERT_TRUE(window);
    ASSERT_FALSE(desktop.micOn());
    desktop.person.click(sourceButton(window->frame).x(), sourceButton(window->frame).y());
    // Its full width, and found twice alike: the card has stopped growing in (a busy machine may show
    // one step of that twice).
    std::optional<ShownSourcePopup> popup;
    ASSERT_TRUE(waitUntil([&] {
        const auto before = popup;
        popup = findSourcePopup(desktop.person, window->frame);
        return popup && popup->card.width() == qRound(PopupMetrics::cardWidth) && popup == before;
    })) << (desktop.keepScreen("source-popup"), program->log().toStdString());
    desktop.keepScreen("source-popup");
    desktop.person.click(popup->inputsSwitch().x(), popup->inputsSwitch().y());
    ASSERT_TRUE(waitUntil([&] { return desktop.micOn(); }))
        << (desktop.keepScreen("source-popup-input-on"), program->log().toStdString());
    desktop.keepScreen("source-popup-input-on");
    desktop.typeInMainWindow(escape);

    const QStringList before = desktop.takeFiles();
    const qsizetype starts = program->log().count("[recorder] start requested");
    ASSERT_TRUE(desktop.pressUntil(keys::r, {OtherXClient::controlL},
                                   [&] { return program->log().count("[recorder] start requested") > starts; }));
    ASSERT_TRUE(waitUntil([&] {
        for (const QString& take : desktop.takeFiles())
            if (!before.contains(take) && QFileInfo(take).size() > 4 * bytesPerSecond) return true;
        return false;
    }, 30000ms)) << program->log().toStdString();
    EXPECT_TRUE(program->log().contains(" + mic (")) << program->log().toStdString();
    ASSERT_TRUE(desktop.pressUntil(keys::r, {OtherXClient::controlL}, [&] { return desktop.home.library().size() == 1; },
                                   10000ms))
        << program->log().toStdString();
    // What the mixer did with the input: what it mixed, waited for and threw away.
    for (const QString& line : program->log().split('\n'))
        if (line.contains("[mixer] mic") && !line.contains("last second")) std::printf("%s\n", qPrintable(line));
    const auto clip = desktop.home.library()[0];
    const HeardSound take = readSoundFile(desktop.home.recordings() + "/" + clip.masterFile);
    EXPECT_GE(take.seconds(), 3.5);
    // Its first, middle and last seconds, clear of the input's latency at either end.
    for (const double at : {0.25, take.seconds() / 2 - 0.5, take.seconds() - 1.25}) {
        const double program = amplitudeInSecond(take, 440, at), input = amplitudeInSecond(take, 1000, at);
        std::printf("at %.2f s of %.2f s: 440 Hz at %.3f, 1000 Hz at %.3f\n", at, take.seconds(), program, input);
        EXPECT_GT(program, 0.15) << "at " << at << " s";  // the program plays at 0.25
        EXPECT_GT(input, 0.3) << "at " << at << " s";     // the input sends 0.5
    }
}

}  // namespace
}  // namespace kiv::test

// The interface kit's speed: the first frame of each control (200 of one kind in an offscreen window
// on the software renderer, per control) and the width of a string once the font cache is warm.
#include "views/theme/uncut_font.h"
#include "views/windows/views_engine.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <memory>

// Keeps the statically linked QML plugin in the binary, so that the import of Kiv.Views in grid()
// can resolve.
Q_IMPORT_QML_PLUGIN(Kiv_ViewsPlugin)

namespace {

constexpr int controlsPerFrame = 200;

// The index here is the benchmark's argument. Each entry must start with its type name and a
// space, because the label is cut at the first space.
const char* const controls[] = {
    "PillButton { title: \"Record\"; hint: \"Ctrl+R\" }",
    "PillButton { kind: PillButton.Outlined; title: \"All Mac audio\" }",
    "BlockButton { kind: BlockButton.Red; title: \"Record\"; hint: \"Ctrl+R\"; keyFeel: true }",
    "CloseX { ground: CloseX.Stone }",
    "TextButton { title: \"Show all\" }",
    "HintText { text: \"Hold Ctrl to pause\" }",
    "BigTimer { main: \"1:02\"; fraction: \".4\" }",
    "OnOffWord { on: true }",
    "StatValue { value: \"F♯ minor\"; secondary: \"120 BPM\" }",
    "StatusDot { color: Theme.red; blinking: true }",
    "StoneTitle { text: \"Settings\" }",
    "BreathingDot { color: Theme.ink }",
    "TicketNeck { width: 300; tear: true }",
    "InlineTextField { width: 200; height: 24; text: \"Take 1\" }",
    "AlertButton { width: 170; title: \"Replace\" }",
};

// The control's text becomes the Repeater's delegate; 200 of them in 10 columns make 20 rows.
QByteArray grid(const char* control) {
    return QByteArray("import QtQuick\nimport Kiv.Views\nGrid { columns: 10; spacing: 2\n Repeater { model: ")
        + QByteArray::number(controlsPerFrame) + "\n " + control + " } }\n";
}

// Makes the 200 controls and renders the frame that first shows them.
void BM_ControlFirstFrame(benchmark::State& state) {
    const char* control = controls[state.range(0)];
    QQuickView view;
    kiv::ViewsEngine::prepare(*view.engine());
    view.resize(2400, 1400);
    view.show();
    QQmlComponent component(view.engine());
    component.setData(grid(control), QUrl("file:///kiv-bench/Grid.qml"));
    // A control that fails to compile is reported as an error and leaves before the timing loop.
    if (!component.isReady()) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    // setParentItem sets only the visual parent, so the returned pointer owns the grid and must
    // outlive the grab. grabWindow renders before it returns, which puts the drawing inside the
    // timed span.
    auto showOnce = [&] {
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
        item->setParentItem(view.contentItem());
        benchmark::DoNotOptimize(view.grabWindow());
        return item;
    };
    // Once untimed, so that the types are compiled and the glyphs cached as in a running application.
    showOnce().reset();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        auto item = showOnce();
        // Destruction stays out of the figure, and the old grid has to go before the next pass or
        // its controls would be drawn again too.
        state.PauseTiming();
        item.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    // Both PillButton entries get the same label; their arguments, 0 and 1, tell them apart.
    state.SetLabel(QByteArray(control).left(QByteArray(control).indexOf(' ')).toStdString());
    // Seconds per control.
    state.counters["per_control"] = benchmark::Counter(double(state.iterations()) * controlsPerFrame,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// DenseRange includes its upper end, hence the - 1: 15 entries run as 0 to 14.
BENCHMARK(BM_ControlFirstFrame)->DenseRange(0, std::size(controls) - 1)->Unit(benchmark::kMillisecond);

void BM_TextWidth(benchmark::State& state) {
    const kiv::TextStyle style{16, 0, false, 20};
    const QString strings[] = {"C major", "F♯ minor", "Couldn't save the clip", "0:42.5", "B♭"};
    // Measures each string once untimed, so the loop meets only strings seen before.
    for (const QString& s : strings) kiv::UncutFont::textWidth(s, style);
    std::size_t i = 0;
    // Cycles through the five strings, so the figure is a mean over different lengths.
    for (auto _ : state) benchmark::DoNotOptimize(kiv::UncutFont::textWidth(strings[i++ % std::size(strings)], style));
}
BENCHMARK(BM_TextWidth);

// A single string in a style whose second value is not zero, unlike BM_TextWidth's.
void BM_TextWidthTracked(benchmark::State& state) {
    const kiv::TextStyle style{72, -0.015, true, 72};
    kiv::UncutFont::textWidth("12:34", style);
    for (auto _ : state) benchmark::DoNotOptimize(kiv::UncutFont::textWidth("12:34", style));
}
BENCHMARK(BM_TextWidthTracked);

}  // namespace

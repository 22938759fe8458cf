// The waveform's drawing costs on the software renderer, for a 10-minute clip at 120 BPM: the bars
// drawn once (133 bars, the default strip, and 224 bars, the full width: the widest window, 1200
// points, with the list hidden), a
// playhead frame that passes no bar (only the line moves), and a handle-drag step (the band, ticks,
// handle and the bars' colours change). Figures are CPU time per frame.
#include "views/geometry/waveform_layout.h"
#include "views/items/wave_bars_canvas.h"
#include "views/windows/views_engine.h"

#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

Q_IMPORT_QML_PLUGIN(Kiv_ViewsPlugin)

namespace {

QVariantMap tenMinuteClip(double inF) {
    return {{"id", "5B0E7F4C-8E43-4A26-9E0B-4E0A9C1F7A11"}, {"duration", 600.0}, {"silenceStart", 0.0},
            {"silenceEnd", 0.0}, {"inF", inF}, {"outF", 0.9}, {"bpm", 120}, {"firstBeat", 0.25}, {"barPhase", 1}};
}

QList<qreal> levels(int count) {
    QList<qreal> l;
    for (int i = 0; i < count; ++i) l.append(0.5 + 0.45 * std::sin(i * 0.37));
    return l;
}

void BM_BarsRedraw(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    kiv::WaveformLayout layout;
    layout.setCount(count);
    layout.setStripHeight(272);
    layout.setClip(tenMinuteClip(0.1));
    kiv::BarsPicture picture;
    picture.axis = layout.axis();
    picture.inF = 0.1;
    picture.outF = 0.9;
    const QList<qreal> l = levels(count);
    picture.levels.assign(l.begin(), l.end());
    picture.aheadFrom = count / 2;
    QImage image(int(layout.stripWidth()), 272, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        kiv::WaveBarsCanvas::draw(painter, picture, 272);
    }
}
BENCHMARK(BM_BarsRedraw)->Arg(133)->Arg(224)->Unit(benchmark::kMicrosecond);

// A waveform view in an offscreen window, rendered once untimed.
struct Scene {
    QQuickView view;
    std::unique_ptr<QQuickItem> wave;
    QObject* playhead = nullptr;

    explicit Scene(int count) {
        kiv::ViewsEngine::prepare(*view.engine());
        view.resize(5 * count + 60, 360);
        view.show();
        QQmlComponent component(view.engine());
        component.setData(R"(
import QtQuick
import Kiv.Views
WaveformView {
    x: 30; y: 40
    playbackActive: true
    playhead: QtObject { objectName: "playhead"; property real position: 0 }
})", QUrl("file:///kiv-bench/Wave.qml"));
        wave.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!wave) qFatal("%s", qPrintable(component.errorString()));
        wave->setParentItem(view.contentItem());
        wave->setProperty("count", count);
        wave->setProperty("clip", tenMinuteClip(0.1));
        QVariantList l;
        for (const qreal level : levels(count)) l.append(level);
        wave->setProperty("levels", l);
        playhead = wave->findChild<QObject*>("playhead");
        frame();
    }
    void frame() { benchmark::DoNotOptimize(view.grabWindow()); }
};

// The cost of a frame in which nothing changed: grabbing renders the whole window on the software
// renderer, so the other frame figures are read against this one.
void BM_UnchangedFrame(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    for (auto _ : state) scene.frame();
}
BENCHMARK(BM_UnchangedFrame)->Arg(133)->Arg(224)->Unit(benchmark::kMillisecond);

void BM_PlayheadFrame(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    auto* bars = scene.wave->findChild<QObject*>("bars");
    scene.playhead->setProperty("position", 100.0);
    scene.frame();
    const int paintsBefore = bars->property("paintCount").toInt();
    // Positions within one bar's 5 points: the bars stay as they are.
    double step = 0;
    for (auto _ : state) {
        scene.playhead->setProperty("position", 100.0 + 0.001 * (++step > 50 ? step = 0 : step));
        scene.frame();
    }
    state.counters["bar_paints"] = bars->property("paintCount").toInt() - paintsBefore;
}
BENCHMARK(BM_PlayheadFrame)->Arg(133)->Arg(224)->Unit(benchmark::kMillisecond);

void BM_HandleDragFrame(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        scene.wave->setProperty("clip", tenMinuteClip(0.1 + 0.002 * (++i % 40)));
        scene.frame();
    }
}
BENCHMARK(BM_HandleDragFrame)->Arg(133)->Arg(224)->Unit(benchmark::kMillisecond);

}  // namespace

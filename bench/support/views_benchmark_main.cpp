#include "platform/core/app_paths.h"
#include "views/theme/uncut_font.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

// The main of the view benchmarks: offscreen on the software renderer, unless the environment says
// otherwise, with the application's font.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
#ifdef KIV_BENCH_REDUCE_MOTION
    qputenv("KIV_REDUCE_MOTION", "1");
#endif
    QGuiApplication application(argc, argv);
    kiv::UncutFont::registerFaces(kiv::AppPaths::resourcesFolder() + "/Fonts");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

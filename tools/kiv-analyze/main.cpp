// kiv-analyze FILE...: runs the clip analysis on each file and prints one JSON object per line, with
// the wall time of each stage under "seconds". Exits 1 when any file failed.
#include "analysis_stages.h"

#include "diagnostics/capture_error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>

#include <cstdio>

namespace {

bool analyzeFile(const QString& path, const std::vector<kiv::tool::Stage>& stages) {
    QJsonObject line{{QStringLiteral("file"), path}};
    QJsonObject seconds;
    kiv::tool::FileAnalysis analysis;
    analysis.path = path;
    QElapsedTimer total;
    total.start();
    bool ok = true;
    try {
        for (const auto& stage : stages) {
            QElapsedTimer timer;
            timer.start();
            stage.run(analysis, line);
            seconds[stage.name] = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        }
    } catch (const kiv::CaptureError& error) {
        line[QStringLiteral("error")] = error.description();
        ok = false;
    }
    seconds[QStringLiteral("total")] = static_cast<double>(total.nsecsElapsed()) / 1e9;
    line[QStringLiteral("seconds")] = seconds;
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: kiv-analyze FILE...\n");
        return 2;
    }
    const auto stages = kiv::tool::analysisStages();
    bool ok = true;
    for (const QString& file : files) ok = analyzeFile(file, stages) && ok;
    return ok ? 0 : 1;
}

#pragma once

#include "analysis/analyzer.h"
#include "analysis/tempo_analysis.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <vector>

namespace kiv::tool {

// What the stages of one file's analysis hand on to each other.
struct FileAnalysis {
    QString path;
    Analyzer::Analysis scan;
    std::vector<float> samples;  // mono, the kept region (at most 120 s)
    double rate = 0;
    double offset = 0;  // seconds from the file's start to the region
    TempoAnalysis::Result tempo;
};

// One step of the run: does its work on the analysis and writes its fields into the line's object.
// The wall time of each stage lands in "seconds" under its name.
struct Stage {
    QString name;
    std::function<void(FileAnalysis&, QJsonObject&)> run;
};

// The stages in the order the application's analysis run takes them.
std::vector<Stage> analysisStages();

}  // namespace kiv::tool

// Saves a library over and over until it is killed, printing "begin" before and "saved" after each
// save, so the atomic-save test can kill it at any point of a write.
#include "library/library_store.h"

#include <QDateTime>
#include <QUuid>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const kiv::LibraryStore store(QString::fromLocal8Bit(argv[1]));
    const int count = std::atoi(argv[2]);
    std::vector<kiv::Recording> clips;
    for (int i = 0; i < count + 1; ++i) {
        kiv::Recording clip;
        clip.id = QUuid::createUuid();
        clip.title = QStringLiteral("Clip %1").arg(i + 1);
        clip.createdAt = QDateTime::fromSecsSinceEpoch(1714572187 + i, Qt::UTC);
        clip.duration = 30;
        clip.masterFile = clip.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
        for (int c = 0; c < 40; ++c)
            clip.chords.push_back({QStringLiteral("Am7"), c * 0.75, c * 0.75 + 0.75, std::vector<int>{57, 60, 64, 67}});
        clips.push_back(clip);
    }
    for (unsigned round = 0;; ++round) {
        // Alternate between two sizes so that every whole file is one of two known versions.
        std::vector<kiv::Recording> version(clips.begin(), clips.end() - (round % 2));
        std::puts("begin");
        std::fflush(stdout);
        store.save(version);
        std::puts("saved");
        std::fflush(stdout);
    }
}

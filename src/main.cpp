/*
 * Starts Qt and runs the recorder, which is destroyed before the QApplication it uses.
 */
#include "shell/kiv_audio_recorder_app.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    kiv::KIVAudioRecorderApp app(application);
    return app.exec();
}

/*
 * Plays a steady tone as a process of its own and obeys commands line by line: the sink-input
 * index goes out first, then lines are read until end of input stops the tone.
 */
#include "diagnostics/capture_error.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_probe_tone.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

// kiv_capture_tone_player NAME ID FREQUENCY AMPLITUDE: prints its sink-input index once playing.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s NAME ID FREQUENCY AMPLITUDE\n", argv[0]);
        return 2;
    }
    try {
        kiv::PulseConnection connection({.server = {}, .applicationName = argv[1], .applicationId = argv[2]});
        kiv::ProbeTone tone(connection, std::atof(argv[3]), static_cast<float>(std::atof(argv[4])));
        tone.start();
        tone.setAudible(true);
        std::printf("%u\n", tone.sinkInput());
        // Standard output into a pipe is held in a buffer, so a reader would wait for the index
        // without this flush.
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "cork") tone.setCorked(true);
            if (line == "uncork") tone.setCorked(false);
            // An unknown line gets its "ok" too.
            std::printf("ok\n");
            std::fflush(stdout);
        }
        tone.stop();
    } catch (const kiv::CaptureError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

#pragma once

#include "support/build_paths.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kiv::test {

inline QString mlFixture(const QString& name) { return kiv::test::sourcePath("tests/ml/fixtures/") + name; }

inline QByteArray readFixture(const QString& name) {
    QFile file(mlFixture(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// A committed test signal: signed 16-bit samples, sample v standing for v / 32768.
inline std::vector<float> signalFixture(const QString& name) {
    const QByteArray bytes = readFixture(name + ".s16");
    std::vector<float> samples(std::size_t(bytes.size()) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int16_t v;
        std::memcpy(&v, bytes.constData() + 2 * i, 2);
        samples[i] = float(v) / 32768.0f;
    }
    return samples;
}

// The reference outputs of a signal's windows, [172, 88] float32 values each, window after window.
inline std::vector<float> referenceFixture(const QString& name) {
    const QByteArray bytes = readFixture(name + ".note.f32");
    std::vector<float> values(std::size_t(bytes.size()) / 4);
    std::memcpy(values.data(), bytes.constData(), values.size() * 4);
    return values;
}

}  // namespace kiv::test

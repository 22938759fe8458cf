#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

// What the fuzz targets share. Each target is one file defining LLVMFuzzerTestOneInput: libFuzzer
// drives it under clang, and replay_main.cpp feeds it the committed inputs in every other build.
namespace kiv::fuzz {

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The input cut at each NUL byte, for targets that read several texts from one input.
QList<QByteArray> parts(const QByteArray& input);

// A file of this process's own scratch folder holding `bytes`, for readers that take a path. The
// same name gives the same path each time; the folder goes when the process ends.
QString scratchFile(const QString& name, const QByteArray& bytes);

}  // namespace kiv::fuzz

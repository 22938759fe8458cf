#pragma once

#include <QString>

// Where this checkout's files and its build are, for tests and benchmarks. The two folders are compiled
// into one small file only: a path in a compile definition would make every file that uses it differ
// from checkout to checkout, and the compiler cache could not share them between clones.
namespace kiv::test {

// A path under the project's source folder, e.g. "tests/chord/fixtures/x.ogg".
QString sourcePath(const QString& relative);
// A path under the build folder, e.g. a program's file as the build's *_PATH definitions give it.
QString buildPath(const QString& relative);

}  // namespace kiv::test

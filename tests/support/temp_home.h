#pragma once

#include <QString>
#include <QTemporaryDir>

namespace kiv::test {

// Points XDG_DATA_HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME at folders of one temporary directory for
// the whole test program, so tests never touch the user's files. Set up by the test main.
const QString& tempHome();

// A fresh temporary folder for one test, removed when it goes out of scope.
class ScratchDir final {
public:
    ScratchDir();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

}  // namespace kiv::test

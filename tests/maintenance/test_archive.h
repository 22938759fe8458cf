#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace kiv::test {

// One member of a .tar.gz archive a test builds, written as given: hostile names included.
struct ArchiveMember {
    enum class Type { file, folder, symlink, hardlink, fifo };
    QString path = {};
    Type type = Type::file;
    QByteArray content = {};  // file data
    QString target = {};      // where a link points
    int mode = 0644;
};

QByteArray makeTarGz(const std::vector<ArchiveMember>& members);

}  // namespace kiv::test

#pragma once

#include <QDBusConnection>
#include <QString>

namespace kiv {

// Shows files selected in the desktop's file manager: org.freedesktop.FileManager1.ShowItems on the
// session bus; where no file manager answers, the file's folder is opened with the desktop's handler
// for folders instead.
class FileManager {
public:
    explicit FileManager(QDBusConnection bus = QDBusConnection::sessionBus()) : bus_(std::move(bus)) {}
    virtual ~FileManager() = default;

    // Returns at once; the call and its fallback run asynchronously.
    virtual void showItem(const QString& path);

    static inline const QString service = QStringLiteral("org.freedesktop.FileManager1");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");

private:
    QDBusConnection bus_;
};

// Opens a folder with the desktop's default handler; false when none could be started.
bool openFolder(const QString& folder);

}  // namespace kiv

#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

namespace kiv {

// The general pasteboard as the model sees it. `changeCount` grows whenever anything (this application
// or another) puts something on it, so a copy that finishes late can tell whether it still owns it.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    virtual std::int64_t changeCount() const = 0;
    // Replaces the contents with one file, as file managers copy files.
    virtual void writeFile(const QString& path) = 0;
};

// The system clipboard: our own counter, raised on every QClipboard::dataChanged.
class ClipboardPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // Needs a QGuiApplication.
    explicit ClipboardPasteboard(QObject* parent = nullptr);
    std::int64_t changeCount() const override { return changeCount_; }
    // text/uri-list, x-special/gnome-copied-files and the path as text.
    void writeFile(const QString& path) override;

private:
    std::int64_t changeCount_ = 0;
};

}  // namespace kiv

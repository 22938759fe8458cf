#include "library/library_store.h"

#include "diagnostics/platform_error.h"
#include "library/chord_respelling.h"
#include "library/default_titles.h"
#include "library/json_error.h"
#include "library/library_folders.h"
#include "library/library_json.h"
#include "platform/core/app_paths.h"
#include "platform/core/log_category.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <numeric>

namespace kiv {
namespace {

LibraryError saveFailure(const QString& reason) {
    consoleLine(QStringLiteral("couldn't save library.json: ") + reason);
    return LibraryError(reason);
}

void writeAtomically(const QString& path, const QByteArray& bytes) {
    // QSaveFile writes a temporary file beside the target, syncs it to disk and renames it over.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw saveFailure(file.errorString());
}

}  // namespace

LibraryStore::LibraryStore(QString url) : url_(std::move(url)) {}

SerialQueue& LibraryStore::queue() {
    static SerialQueue queue(QString::fromLatin1(AppPaths::applicationIdentifier) + QStringLiteral(".library"));
    return queue;
}

std::vector<Recording> LibraryStore::load() const {
    QFile file(url_);
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly)) return setAside(file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return setAside(file.errorString());
    file.close();
    std::vector<Recording> clips;
    try {
        clips = LibraryJson::decode(bytes);
    } catch (const JsonError& error) {
        return setAside(error.description());
    }
    migrateDefaultTitles(clips);
    ChordRespeller respeller;
    for (Recording& clip : clips) {
        respeller.respell(clip.chords, clip.key);
        if (clip.fullTake) respeller.respell(clip.fullTake->chords, clip.key);
    }
    std::stable_sort(clips.begin(), clips.end(),
                     [](const Recording& a, const Recording& b) { return a.createdAt > b.createdAt; });
    return clips;
}

std::vector<Recording> LibraryStore::setAside(const QString& reason) const {
    consoleLine(QStringLiteral("library.json unreadable (%1); keeping a copy and starting empty").arg(reason));
    const QFileInfo info(url_);
    const QString aside = info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral(".unreadable-") +
                          QString::number(QDateTime::currentSecsSinceEpoch()) + QStringLiteral(".json");
    // Without a copy set aside, the unreadable file is the only one: never write over it this run.
    if (!QFile::rename(url_, aside)) writesBlocked_->store(true);
    return {};
}

void LibraryStore::save(const std::vector<Recording>& clips) const {
    if (writesBlocked())
        throw saveFailure(QStringLiteral("library.json could not be read or set aside, so it is kept as it is"));
    try {
        createLibraryFolders();
    } catch (const PlatformError& error) {
        throw saveFailure(error.message());
    }
    QByteArray bytes;
    try {
        bytes = LibraryJson::encode(clips);
    } catch (const JsonError& error) {
        throw saveFailure(error.description());
    }
    writeAtomically(url_, bytes);
}

void LibraryStore::saveInBackground(std::vector<Recording> clips,
                                    std::function<void(const LibraryError&)> onFailure) const {
    queue().async([store = *this, clips = std::move(clips), onFailure = std::move(onFailure)] {
        try {
            store.save(clips);
        } catch (const LibraryError& error) {
            if (!onFailure || !QCoreApplication::instance()) return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [onFailure, error] { onFailure(error); }, Qt::QueuedConnection);
        }
    });
}

void LibraryStore::saveAndWait(std::vector<Recording> clips) const {
    std::optional<LibraryError> failure;
    queue().sync([&] {
        try {
            save(clips);
        } catch (const LibraryError& error) {
            failure = error;
        }
    });
    if (failure) throw *failure;
}

void LibraryStore::migrateDefaultTitles(std::vector<Recording>& clips) {
    std::int64_t next = 1;
    std::vector<std::size_t> old;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (const auto number = defaultTitleNumber(clips[i].title)) next = std::max(next, nextAfter(*number));
        else if (isOldDefaultTitle(clips[i].title)) old.push_back(i);
    }
    std::stable_sort(old.begin(), old.end(),
                     [&](std::size_t a, std::size_t b) { return clips[a].createdAt < clips[b].createdAt; });
    for (const std::size_t i : old) clips[i].title = QStringLiteral("Clip ") + QString::number(next++);
}

}  // namespace kiv

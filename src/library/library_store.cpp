#include "library/library_store.h"

#include "diagnostics/platform_error.h"
#include "library/chord_respelling.h"
#include "library/default_titles.h"
#include "library/json/json_error.h"
#include "library/library_folders.h"
#include "library/library_json.h"
#include "platform/core/app_paths.h"
#include "platform/core/file_replacement.h"
#include "platform/core/log_category.h"
#include "platform/files/mapped_file_pages.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <numeric>
#include <utility>

namespace kiv {
namespace {

// Large enough that writes cost little, small enough to stay in the cache.
constexpr qsizetype saveChunkBytes = 1 << 20;

LibraryError saveFailure(const QString& reason) {
    consoleLine(QStringLiteral("couldn't save library.json: ") + reason);
    return LibraryError(reason);
}

using Pieces = std::vector<std::vector<Recording>>;

// The records of every piece, newest first. Sorting indices by time and moving each record once, into
// the list the caller keeps, is much cheaper than letting a stable sort move the large records around.
template <class List>
List newestFirst(Pieces& pieces) {
    std::vector<Recording*> clips;
    for (auto& piece : pieces)
        for (Recording& clip : piece) clips.push_back(&clip);
    const bool allValid =
        std::all_of(clips.begin(), clips.end(), [](const Recording* clip) { return clip->createdAt.isValid(); });
    if (allValid) {
        std::vector<std::pair<qint64, Recording*>> order;
        order.reserve(clips.size());
        for (Recording* clip : clips) order.emplace_back(clip->createdAt.toMSecsSinceEpoch(), clip);
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t i = 0; i < order.size(); ++i) clips[i] = order[i].second;
    } else {
        std::stable_sort(clips.begin(), clips.end(),
                         [](const Recording* a, const Recording* b) { return a->createdAt > b->createdAt; });
    }
    List list;
    list.reserve(static_cast<decltype(list.size())>(clips.size()));
    // A fault for each page of a large list, one by one as the records arrive, costs more than the moves.
    populateWritablePages(list.data(), clips.size() * sizeof(Recording));
    for (Recording* clip : clips) list.push_back(std::move(*clip));
    return list;
}

void respell(ChordList& chords, const std::optional<QString>& key, ChordRespeller& respeller) {
    if (const UnreadChords* unread = chords.unread()) chords = ChordList(unread->respelledFor(key));
    else if (!chords.empty()) respeller.respell(chords.edit(), key);
}

// Chord names spelled for each clip's key (when they are read).
void respellChords(std::vector<Recording>& clips) {
    ChordRespeller respeller;
    for (Recording& clip : clips) {
        respell(clip.chords, clip.key, respeller);
        if (clip.fullTake) respell(clip.fullTake->chords, clip.key, respeller);
    }
}

// Whether a title can be a default title of either kind: both start with "Clip " or "Recording ".
bool mayBeDefaultTitle(const QString& title) {
    return title.startsWith(QLatin1String("Clip ")) || title.startsWith(QLatin1String("Recording "));
}

// "Clip " and digits only: the common default title, read without the regular expression.
std::optional<std::int64_t> plainDefaultTitleNumber(const QString& title) {
    const QStringView digits = QStringView(title).mid(5);
    if (!title.startsWith(QLatin1String("Clip ")) || digits.isEmpty()) return std::nullopt;
    for (const QChar c : digits)
        if (c < u'0' || c > u'9') return std::nullopt;
    bool ok = false;
    const qlonglong number = digits.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return number;
}

// Gives old time-stamped default titles the next free "Clip N" numbers, oldest first.
template <class List>
void migrateTitles(List& clips) {
    std::int64_t next = 1;
    std::vector<std::size_t> old;
    for (std::size_t i = 0; i < static_cast<std::size_t>(clips.size()); ++i) {
        const QString& title = clips[i].title;
        if (!mayBeDefaultTitle(title)) continue;
        auto number = plainDefaultTitleNumber(title);
        if (!number) number = defaultTitleNumber(title);
        if (number) next = std::max(next, nextAfter(*number));
        else if (isOldDefaultTitle(title)) old.push_back(i);
    }
    std::stable_sort(old.begin(), old.end(),
                     [&](std::size_t a, std::size_t b) { return clips[a].createdAt < clips[b].createdAt; });
    // Numbers stop at the largest one, as new titles do: a crafted "Clip 9223372036854775807" must not wrap.
    for (const std::size_t i : old)
        clips[i].title = QStringLiteral("Clip ") + QString::number(std::exchange(next, nextAfter(next)));
}

}  // namespace

LibraryStore::LibraryStore(QString url) : url_(std::move(url)) {}

SerialQueue& LibraryStore::queue() {
    static SerialQueue queue(QString::fromLatin1(AppPaths::applicationIdentifier) + QStringLiteral(".library"));
    return queue;
}

std::vector<Recording> LibraryStore::load() const {
    Pieces pieces = read();
    auto clips = newestFirst<std::vector<Recording>>(pieces);
    migrateTitles(clips);
    return clips;
}

QList<Recording> LibraryStore::loadList() const {
    Pieces pieces = read();
    auto clips = newestFirst<QList<Recording>>(pieces);
    migrateTitles(clips);
    return clips;
}

std::vector<std::vector<Recording>> LibraryStore::read() const {
    QFile file(url_);
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly)) return setAside(file.errorString());
    // Read through a mapping of the file instead of a copy of it. Saves replace the file by a
    // rename, so the mapped one never changes under us.
    const qint64 size = file.size();
    const uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    if (mapped) populateMappedPages(mapped, static_cast<std::size_t>(size));
    QByteArray copy;
    if (!mapped) {
        copy = file.readAll();
        if (file.error() != QFileDevice::NoError) return setAside(file.errorString());
    }
    const QByteArrayView text = mapped ? QByteArrayView(mapped, size) : QByteArrayView(copy);
    try {
        return LibraryJson::decodePieces(text, respellChords);
    } catch (const JsonError& error) {
        file.close();
        return setAside(error.description());
    }
}

std::vector<std::vector<Recording>> LibraryStore::setAside(const QString& reason) const {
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
    // The text goes to the file in pieces as it is written, never as one 70 MB buffer.
    try {
        FileReplacement file(url_, FileReplacement::Spare::keep);
        LibraryJson::encode(clips, [&file](QByteArrayView bytes) { file.write(bytes); }, saveChunkBytes);
        file.commit();
    } catch (const JsonError& error) {
        throw saveFailure(error.description());
    } catch (const FileReplacementError& error) {
        throw saveFailure(error.message());
    }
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

void LibraryStore::migrateDefaultTitles(std::vector<Recording>& clips) { migrateTitles(clips); }

}  // namespace kiv

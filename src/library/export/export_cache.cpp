/*
 * Renders clips to export files, one folder per render, and reuses a finished file while the clip
 * and the settings still give an equal Key. A request looks for a ready file, then joins or starts
 * a background render. The job works on captured copies alone; its end is posted to the thread of
 * context_, where the maps are updated and the waiters called. Folders are shielded from cleanup
 * through guard_, where a protection taken for a running render, a holder or a ready file is given
 * back when that use ends.
 */
#include "library/export/export_cache.h"

#include "diagnostics/capture_error.h"
#include "library/export/export_cancelled.h"
#include "library/export/export_settings.h"
#include "library/export/export_writer.h"
#include "library/library_folders.h"
#include "library/loudness.h"
#include "library/normalize_enabled.h"
#include "library/recording.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

namespace kiv {

namespace {

// What a background render gives back: its file, or the error it stopped with.
struct RenderOutcome {
    QString file;
    std::exception_ptr error;
};

// Errors are returned as a value instead of thrown, so the future finishes normally and its
// continuation runs for failed renders too.
RenderOutcome renderInBackground(const Recording& clip, ExportFormat format, const QString& folder,
                                 const std::shared_ptr<ExportProgress>& progress, ExportQuality quality, float gain,
                                 std::stop_token cancel) {
    try {
        // A job cancelled while still queued stops here, before it creates a folder.
        if (cancel.stop_requested()) throw ExportCancelled();
        if (!QDir().mkpath(folder)) throw CaptureError("export", std::nullopt, "couldn't create the render folder");
        const QString file = ExportRenderFolders::exportFile(folder, clip, format);
        try {
            writeExport(clip, format, file, progress.get(), quality, gain, std::move(cancel));
        } catch (...) {
            QDir(folder).removeRecursively();
            throw;
        }
        return {file, nullptr};
    } catch (...) {
        return {{}, std::current_exception()};
    }
}

QString parentOf(const QString& path) { return QFileInfo(path).absolutePath(); }

}  // namespace

// Takes the normalizing and quality settings as they are now. The render is given the gain and
// quality stored in the key, so its file matches the key even if the settings change meanwhile.
ExportCache::Key ExportCache::Key::make(const Recording& clip, ExportFormat format) {
    Key key;
    key.id = clip.id;
    key.inF = clip.inF;
    key.outF = clip.outF;
    key.cropStart = clip.cropStart;
    key.cropEnd = clip.cropEnd;
    key.title = clip.title;
    key.format = format;
    key.bpm = clip.bpm;
    key.key = clip.key;
    key.gain = loudnessGain(normalizeEnabled(), clip.masterPeak);
    key.quality = effectiveQuality(format, sharedExportQuality.load());
    return key;
}

// Title, format, bpm and musical key are left out: keys that differ just in those count as the
// same audio.
bool ExportCache::Key::sameAudio(const Key& a, const Key& b) {
    return a.id == b.id && a.inF == b.inF && a.outF == b.outF && a.cropStart == b.cropStart && a.cropEnd == b.cropEnd &&
        a.gain == b.gain && a.quality == b.quality;
}

// cropEnd, bpm and the musical key are not hashed. Keys that differ only there share a hash, and
// the equality test tells them apart.
std::size_t ExportCache::KeyHash::operator()(const Key& key) const {
    return qHashMulti(0, key.id, key.inF, key.outF, key.cropStart, key.title, int(key.format), key.gain, int(key.quality));
}

void ExportCache::onSharedPool(std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); }

ExportCache::ExportCache(RenderStarter startJob)
    : guard_(std::make_shared<RenderFolderGuard>()), context_(std::make_unique<QObject>()), startJob_(std::move(startJob)) {}

// Jobs can outlive the cache, since they share ownership of what they use. Once context_ is gone,
// their posted end is dropped and never reaches this object.
ExportCache::~ExportCache() {
    for (auto& [key, render] : rendering_) render.stop->request_stop();
}

std::optional<QString> ExportCache::readyFile(const Key& key) const {
    const auto it = ready_.find(key);
    // A file deleted from disk counts as not ready; its entry stays until it is replaced or
    // dropped.
    if (it == ready_.end() || !QFileInfo::exists(it->second)) return std::nullopt;
    return it->second;
}

std::optional<double> ExportCache::progress(const Key& key) const {
    const auto it = rendering_.find(key);
    if (it == rendering_.end()) return std::nullopt;
    return it->second.progress->value();
}

QSet<QString> ExportCache::sparedFolders() const {
    QSet<QString> spare = inFlight_;
    for (auto it = held_.begin(); it != held_.end(); ++it) spare.insert(it.key());
    return spare;
}

// Held renders are passed over because a withFile caller still needs their file. Erasing the
// others at once lets a later request for the same key start afresh instead of joining a stopped
// render. Their waiters are still called when the job ends, and their folders stay in inFlight_
// until then.
void ExportCache::cancelRenders(const std::function<bool(const Key&)>& matches) {
    // Collected first, since erasing inside the loop would invalidate its iterator.
    std::vector<Key> cancelled;
    for (const auto& [key, render] : rendering_) {
        if (!matches(key) || held_.contains(render.folder)) continue;
        render.stop->request_stop();
        cancelled.push_back(key);
    }
    for (const Key& key : cancelled) rendering_.erase(key);
}

void ExportCache::dropReady(const Key& key) {
    const auto it = ready_.find(key);
    if (it == ready_.end()) return;
    guard_->release(parentOf(it->second));
    ready_.erase(it);
}

// A clip has at most one ready file, whatever its format: storing one drops the clip's earlier
// entries, then sweeps their folders.
void ExportCache::storeReady(const QString& file, const Key& key) {
    std::vector<Key> sameClip;
    for (const auto& [other, url] : ready_) {
        if (other.id == key.id) sameClip.push_back(other);
    }
    for (const Key& other : sameClip) dropReady(other);
    ready_[key] = file;
    guard_->protect(parentOf(file));
    QSet<QString> spare = sparedFolders();
    // Named explicitly because renderNow does not enter its folder in inFlight_.
    spare.insert(parentOf(file));
    ExportRenderFolders::sweep(key.id, spare, *guard_);
}

// Renders on the calling thread and throws on failure or cancellation. A background render of the
// same key is not joined but goes on in its own folder; finishRender finds this file ready and
// discards that folder unless it is held.
QString ExportCache::renderNow(const Recording& clip, ExportFormat format, std::stop_token cancel) {
    const Key key = Key::make(clip, format);
    if (const auto file = readyFile(key)) return *file;
    latest_[clip.id] = key;
    cancelRenders([&](const Key& other) { return other.id == clip.id && !(other == key); });
    const QString folder = ExportRenderFolders::chooseRenderFolder(clip.id, *guard_);
    if (cancel.stop_requested()) throw ExportCancelled();
    guard_->protect(folder);
    // On success storeReady takes its own protection before this one is given back, so the folder
    // is covered throughout.
    const auto unprotect = qScopeGuard([&] { guard_->release(folder); });
    if (!QDir().mkpath(folder)) throw CaptureError("export", std::nullopt, "couldn't create the render folder");
    const QString file = ExportRenderFolders::exportFile(folder, clip, format);
    try {
        writeExport(clip, format, file, nullptr, key.quality, key.gain, std::move(cancel));
    } catch (...) {
        QDir(folder).removeRecursively();
        throw;
    }
    storeReady(file, key);
    return file;
}

ExportCache::Render ExportCache::startRender(const Recording& clip, ExportFormat format) {
    const Key key = Key::make(clip, format);
    latest_[clip.id] = key;
    cancelRenders([&](const Key& other) { return other.id == clip.id && !(other == key); });
    // The copy shares the waiter list, so a waiter added to it is called by the running render.
    if (const auto it = rendering_.find(key); it != rendering_.end()) return it->second;

    Render render;
    render.folder = ExportRenderFolders::chooseRenderFolder(clip.id, *guard_);
    render.progress = std::make_shared<ExportProgress>();
    render.stop = std::make_shared<std::stop_source>();
    // Remembered so that finishRender can tell whether invalidate was called for this clip in the
    // meantime.
    const std::int64_t generation = generation_.value(clip.id, 0);
    inFlight_.insert(render.folder);
    guard_->protect(render.folder);

    render.waiters = std::make_shared<std::vector<Waiter>>();
    auto outcome = std::make_shared<QPromise<RenderOutcome>>();
    QFuture<RenderOutcome> work = outcome->future();
    outcome->start();
    startJob_([outcome, clip, format, folder = render.folder, progress = render.progress, quality = key.quality,
               gain = key.gain, token = render.stop->get_token()] {
        outcome->addResult(renderInBackground(clip, format, folder, progress, quality, gain, token));
        outcome->finish();
    });
    // A future takes one continuation; every waiter of the render is called from this one. It is
    // posted to the main thread's loop, never run inside this call: a render that fails at once (a
    // full disk) may end before the continuation is attached, and a continuation run here would end it
    // before it is in rendering_ and before the caller adds its waiter, leaving a render that never
    // ends for every later request of the key to join.
    const auto ended = [this, key, folder = render.folder, generation, waiters = render.waiters](const RenderOutcome& outcome) {
        // The order matters: the file is stored before the waiters run, since awaitFile looks it
        // up there, and the render is removed so that a waiter asking again does not join one that
        // has ended.
        if (!outcome.error) finishRender(outcome.file, key, folder, generation);
        endRender(folder, key);
        for (const Waiter& waiter : *waiters) waiter(outcome.file, outcome.error);
    };
    work.then([context = QPointer<QObject>(context_.get()), ended](const RenderOutcome& outcome) {
        if (context) QMetaObject::invokeMethod(context.data(), [ended, outcome] { ended(outcome); }, Qt::QueuedConnection);
    });
    rendering_[key] = render;
    return render;
}

// Keeps the file only if it is still wanted: the clip was not invalidated, this is its latest
// requested key, and no file is ready for it. A render started at generation 0 is refused once
// invalidate has raised it to 1. A refused folder is removed now, or by release() when someone
// holds it.
void ExportCache::finishRender(const QString& file, const Key& key, const QString& folder, std::int64_t generation) {
    const auto latest = latest_.constFind(key.id);
    if (generation_.value(key.id, 0) == generation && latest != latest_.constEnd() && *latest == key && !readyFile(key)) {
        storeReady(file, key);
        return;
    }
    if (!held_.contains(folder)) {
        guard_->release(folder);  // the render's own protection ends here; endRender must not release twice
        inFlight_.remove(folder);
        ExportRenderFolders::removeUnlessKept(folder, *guard_);
    }
}

void ExportCache::endRender(const QString& folder, const Key& key) {
    if (inFlight_.remove(folder)) guard_->release(folder);
    // After a cancellation the same key may already belong to a newer render; the folder shows
    // whether the entry is this one.
    const auto it = rendering_.find(key);
    if (it != rendering_.end() && it->second.folder == folder) rendering_.erase(it);
}

QFuture<QString> ExportCache::taskOf(const Render& render) {
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    render.waiters->push_back([promise](const QString& file, std::exception_ptr error) {
        if (error) promise->setException(error);
        else promise->addResult(file);
        promise->finish();
    });
    return promise->future();
}

// None means that no new render was started, because the file is ready or already being made.
std::optional<QFuture<QString>> ExportCache::renderTask(const Recording& clip, ExportFormat format) {
    const Key key = Key::make(clip, format);
    if (readyFile(key) || rendering_.contains(key)) return std::nullopt;
    return taskOf(startRender(clip, format));
}

// Succeeds only with a file that fits the settings at the end. If they changed during the render,
// the future fails with ExportCancelled although the render itself worked.
QFuture<QString> ExportCache::awaitFile(const Recording& clip, ExportFormat format) {
    if (const auto file = readyFile(Key::make(clip, format))) return QtFuture::makeReadyFuture(*file);
    const Render render = startRender(clip, format);
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    render.waiters->push_back([this, clip, format, promise](const QString&, std::exception_ptr error) {
        // The key is made again: the shared settings may have changed meanwhile.
        const auto file = error ? std::nullopt : readyFile(Key::make(clip, format));
        if (file) promise->addResult(*file);
        else promise->setException(error ? error : std::make_exception_ptr(ExportCancelled()));
        promise->finish();
    });
    return promise->future();
}

// With a ready file, body runs before this returns. Otherwise the folder is held from here until
// body has run, which keeps other requests from cancelling the render or deleting its file.
QFuture<void> ExportCache::withFile(const Recording& clip, ExportFormat format, std::function<void(const QString&)> body) {
    if (const auto file = readyFile(Key::make(clip, format))) {
        body(*file);
        return QtFuture::makeReadyFuture();
    }
    const Render render = startRender(clip, format);
    hold(render.folder);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    render.waiters->push_back([this, folder = render.folder, body = std::move(body), promise](const QString& file,
                                                                                             std::exception_ptr error) {
        if (error) {
            release(folder);
            promise->setException(error);
        } else {
            body(file);
            // Comes after body because dropping the last hold may delete the folder.
            release(folder);
        }
        promise->finish();
    });
    return promise->future();
}

void ExportCache::hold(const QString& folder) {
    ++held_[folder];
    guard_->protect(folder);
}

void ExportCache::release(const QString& folder) {
    // With two holders the first release leaves a count of 1 and the folder stays; the second
    // reaches 0 and goes on to the removal below, unless a ready file lives there.
    const std::int64_t count = held_.value(folder, 1) - 1;
    if (held_.contains(folder)) guard_->release(folder);
    if (count > 0) {
        held_[folder] = count;
        return;
    }
    held_.remove(folder);
    for (const auto& [key, file] : ready_) {
        if (parentOf(file) == QFileInfo(folder).absoluteFilePath()) return;
    }
    ExportRenderFolders::removeUnlessKept(folder, *guard_);
}

void ExportCache::invalidate(const QUuid& id) {
    // Makes finishRender refuse the results of renders already under way.
    generation_[id] = generation_.value(id, 0) + 1;
    latest_.remove(id);
    std::vector<Key> stale;
    for (const auto& [key, file] : ready_) {
        if (key.id == id) stale.push_back(key);
    }
    for (const Key& key : stale) dropReady(key);
    cancelRenders([&](const Key& key) { return key.id == id; });
    // cancelRenders leaves held renders in the map; they are taken out here so that new requests
    // do not join them, while they run on for their holders.
    std::erase_if(rendering_, [&](const auto& entry) { return entry.first.id == id; });
    ExportRenderFolders::sweep(id, sparedFolders(), *guard_);
}

// Stops held renders as well, unlike cancelRenders. The entries stay until each job's end is
// handled.
void ExportCache::cancelAll() {
    for (const auto& [key, render] : rendering_) render.stop->request_stop();
}

void ExportCache::keepOnly(const QUuid& id) {
    cancelRenders([&](const Key& key) { return key.id != id; });
    for (auto it = latest_.begin(); it != latest_.end();) {
        // Without a latest key, a held render of another clip is not stored when it finishes.
        it = it.key() == id ? std::next(it) : latest_.erase(it);
    }
    std::vector<std::pair<Key, QString>> others;
    for (const auto& [key, file] : ready_) {
        if (key.id != id) others.emplace_back(key, file);
    }
    for (const auto& [key, file] : others) {
        dropReady(key);
        // A held folder is left to release(), which removes it after its last holder.
        if (!held_.contains(parentOf(file))) ExportRenderFolders::removeUnlessKept(parentOf(file), *guard_);
    }
}

QString ExportCache::handOut(const QString& file) {
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    // Marked before the move, so the folder carries the marker even if it has to stay where it is.
    if (!ExportRenderFolders::holdsKeptMarker(folder)) {
        QFile marker(folder + "/" + ExportRenderFolders::keptMarker);
        marker.open(QIODevice::WriteOnly);
    }
    const QFileInfo folderInfo(folder);
    const QString clipFolder = folderInfo.absolutePath();
    // Only a folder at clip/render depth directly below the exports folder is moved; a file
    // anywhere else is returned with its path unchanged.
    if (QDir::cleanPath(QFileInfo(clipFolder).absolutePath()) != QDir::cleanPath(QFileInfo(exportsFolder()).absoluteFilePath())) {
        return file;
    }
    const QUuid id = QUuid::fromString(QFileInfo(clipFolder).fileName());
    if (id.isNull()) return file;
    const QString destination = handedOutFolder() + "/" + id.toString(QUuid::WithoutBraces).toUpper() + "/" + folderInfo.fileName();
    if (!QDir().mkpath(parentOf(destination)) || !QDir().rename(folder, destination)) {
        qWarning("KIV: a handed-out export stays in the cache (%s)", qPrintable("couldn't move " + folder));
        return file;
    }
    const QString moved = destination + "/" + info.fileName();
    // Ready entries follow the file to its new path, and their protection moves along, so later
    // requests still find it.
    for (auto& [key, url] : ready_) {
        if (url != file) continue;
        guard_->release(folder);
        url = moved;
        guard_->protect(destination);
    }
    return moved;
}

void ExportCache::purgeStale() const { ExportRenderFolders::purgeStale(*guard_); }

}  // namespace kiv

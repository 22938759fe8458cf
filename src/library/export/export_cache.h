#pragma once

#include "library/export/export_format.h"
#include "library/export/export_progress.h"
#include "library/export/export_quality.h"
#include "library/export/export_render_folders.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <unordered_map>

namespace kiv {

struct Recording;

// Remembers finished exports of clips so that dragging, copying, sharing and saving the same clip
// again reuse one render. Renders run at once on the calling thread (short regions) or in the
// background on the shared thread pool; their results are applied on the main thread. Everything but
// purgeStale is called on the main thread.
class ExportCache final {
public:
    struct Key {
        QUuid id;
        double inF = 0;
        double outF = 0;
        double cropStart = 0;
        std::optional<double> cropEnd;
        QString title;
        ExportFormat format = ExportFormat::wav;
        std::optional<std::int64_t> bpm;
        std::optional<QString> key;
        float gain = 1;
        ExportQuality quality = ExportQuality::standard;
        bool operator==(const Key&) const = default;

        // Reads the shared normalise and quality settings at the call.
        static Key make(const Recording& clip, ExportFormat format);
        // Whether two keys render the same audio (title, format, bpm and key aside).
        static bool sameAudio(const Key& a, const Key& b);
    };

    // Starts a background render's job. The shared thread pool, unless a test runs the job in place to
    // have a render end before the cache attaches its follow-up.
    using RenderStarter = std::function<void(std::function<void()> job)>;
    static void onSharedPool(std::function<void()> job);

    explicit ExportCache(RenderStarter startJob = onSharedPool);
    ~ExportCache();
    ExportCache(const ExportCache&) = delete;
    ExportCache& operator=(const ExportCache&) = delete;

    std::optional<QString> readyFile(const Key& key) const;
    bool hasFile(const Key& key) const { return readyFile(key).has_value(); }

    // Renders on the calling thread unless a ready file exists. Throws the writer's errors.
    QString renderNow(const Recording& clip, ExportFormat format, std::stop_token cancel = {});
    // Starts a background render unless the file is ready or a render of the key is under way.
    std::optional<QFuture<QString>> renderTask(const Recording& clip, ExportFormat format);
    // Starts or joins a background render and gives the file once it is ready.
    QFuture<QString> awaitFile(const Recording& clip, ExportFormat format);
    // Runs `body` with the export file, holding its folder while waiting and while the body runs.
    QFuture<void> withFile(const Recording& clip, ExportFormat format, std::function<void(const QString&)> body);

    void invalidate(const QUuid& id);
    void keepOnly(const QUuid& id);
    // Stops every background render, also those someone waits for: each ends with ExportCancelled
    // and leaves no file behind (at quit, when waiting longer is not worth it).
    void cancelAll();
    // Marks the render as handed to another application and moves it out of the cache folder.
    QString handOut(const QString& file);

    // The launch clean-up of Exports; any thread, also while renders start.
    void purgeStale() const;

    // The share done of the key's background render, or none when none runs.
    std::optional<double> progress(const Key& key) const;

private:
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    // Called on the main thread when a render ends: with its file, or with its error.
    using Waiter = std::function<void(const QString& file, std::exception_ptr error)>;
    struct Render {
        QString folder;
        std::shared_ptr<ExportProgress> progress;
        std::shared_ptr<std::stop_source> stop;
        std::shared_ptr<std::vector<Waiter>> waiters;
    };

    Render startRender(const Recording& clip, ExportFormat format);
    // A future of the render's own result (its file, also when it was thrown away, or its error).
    static QFuture<QString> taskOf(const Render& render);
    void cancelRenders(const std::function<bool(const Key&)>& matches);
    void storeReady(const QString& file, const Key& key);
    void dropReady(const Key& key);
    void finishRender(const QString& file, const Key& key, const QString& folder, std::int64_t generation);
    void endRender(const QString& folder, const Key& key);
    void hold(const QString& folder);
    void release(const QString& folder);
    QSet<QString> sparedFolders() const;

    std::unordered_map<Key, QString, KeyHash> ready_;
    std::unordered_map<Key, Render, KeyHash> rendering_;
    QHash<QUuid, Key> latest_;
    QHash<QUuid, std::int64_t> generation_;
    QSet<QString> inFlight_;
    QHash<QString, std::int64_t> held_;
    std::shared_ptr<RenderFolderGuard> guard_;
    std::unique_ptr<QObject> context_;  // continuations of background renders run on its thread
    RenderStarter startJob_;
};

}  // namespace kiv

#pragma once

#include "library/library_error.h"
#include "library/recording.h"
#include "library/serial_queue.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace kiv {

// library.json: read once at launch (repaired, sorted, or set aside when unreadable) and written
// atomically, every write on the one library queue so that writes never overlap and land in order.
//
// When an unreadable file cannot be set aside, it is the only copy of the user's library: every
// later save of this store (and of its copies) then fails instead of writing over it.
class LibraryStore final {
public:
    explicit LibraryStore(QString url);

    const QString& url() const { return url_; }

    // The clips, newest first. Never fails: a missing file is an empty library, an unreadable one is
    // moved aside as library.unreadable-N.json and the library starts empty.
    std::vector<Recording> load() const;
    // The same, in the list the application model keeps.
    QList<Recording> loadList() const;

    // Writes library.json on the caller's thread (a file beside it written, synced and swapped in by
    // one rename, then the folder synced). Throws LibraryError after logging it; the old file is then
    // left as it was.
    void save(const std::vector<Recording>& clips) const;

    // Queues a save; a failure reaches `onFailure` on the main thread, success is silent.
    void saveInBackground(std::vector<Recording> clips, std::function<void(const LibraryError&)> onFailure) const;

    // Saves on the library queue after every save queued before, and waits (at quit). Throws LibraryError.
    void saveAndWait(std::vector<Recording> clips) const;

    // Whether saves are refused because an unreadable library.json could not be set aside.
    bool writesBlocked() const { return writesBlocked_->load(); }

    // The one serial queue of library writes, made on first use.
    static SerialQueue& queue();

    // Gives old time-stamped default titles the next free "Clip N" numbers, oldest first.
    static void migrateDefaultTitles(std::vector<Recording>& clips);

private:
    // The records as they stand in the file, in pieces (none when it is missing or unreadable).
    std::vector<std::vector<Recording>> read() const;
    std::vector<std::vector<Recording>> setAside(const QString& reason) const;

    QString url_;
    std::shared_ptr<std::atomic<bool>> writesBlocked_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace kiv

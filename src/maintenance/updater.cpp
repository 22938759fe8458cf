/*
 * Takes one update at a time from the feed to the relaunch: fetch, offer, download, check, unpack,
 * replace. The state of a run lives in session_, and its presence is what marks the updater as
 * busy. Steps that wait continue from callbacks, which go through guarded or test the session
 * themselves, so a late answer cannot act on a finished run. A run closes in end(); after a
 * failure, or a user's check that finds nothing, that waits for the driver's acknowledgement.
 * start() must succeed before a check can begin.
 */
#include "maintenance/updater.h"

#include "platform/core/log_category.h"
#include "platform/files/tar_gz_archive.h"
#include "platform/network/ed25519_signature.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace kiv {

namespace {

constexpr int progressSteps = 1000;

}  // namespace

// The state of one run, from begin() to end().
struct Updater::Session {
    // Drawn from a rising counter, so a callback from session 3 is ignored while session 4 runs.
    quint64 generation = 0;
    bool userInitiated = false;
    // The feed or archive request under way; zero when there is none to cancel.
    UpdateHttpClient::RequestId request = 0;
    // Separate from `request` because the notes may still be loading while the archive downloads.
    UpdateHttpClient::RequestId notesRequest = 0;
    std::optional<UpdateOffer> offer;
    std::unique_ptr<QTemporaryDir> downloadFolder;
    // Set while there is an unpacking folder to remove. The extraction's finished handler also
    // reads it to tell whether the result still matters.
    std::optional<QString> stagingFolder;
    quint64 receivedBytes = 0;
};

// Wraps a callback handed out during a session so that it does nothing once that session is over
// or the updater is gone.
template <typename Fn>
auto Updater::guarded(quint64 generation, Fn fn) {
    // The wrapped function may capture a bare `this`: it runs only after the QPointer has shown
    // that the updater still exists.
    return [self = QPointer<Updater>(this), generation, fn = std::move(fn)](auto&&... args) {
        if (self && self->isCurrent(generation)) fn(std::forward<decltype(args)>(args)...);
    };
}

Updater::Updater(UpdaterSettings settings, UpdateUserDriver& driver, Relauncher& relauncher, QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      driver_(driver),
      relauncher_(relauncher),
      http_(new UpdateHttpClient(this)) {
    // The watcher delivers its signals on its own thread, so the driver is not called from the
    // pool's worker.
    connect(&extraction_, &QFutureWatcherBase::progressValueChanged, this, [this](int value) {
        if (session_) driver_.extractionProgressed(static_cast<double>(value) / progressSteps);
    });
    connect(&extraction_, &QFutureWatcherBase::finished, this, [this] {
        // If the run was cancelled during unpacking, there is no session, or a newer one without a
        // staging folder yet, and the result is dropped.
        if (session_ && session_->stagingFolder) extracted(extraction_.result());
    });
}

Updater::~Updater() {
    // The worker writes into the staging folder, so it must finish before the folder is removed.
    // Destruction therefore blocks for as long as the unpacking still takes.
    extraction_.waitForFinished();
    discardFiles();
}

std::optional<QString> Updater::start() {
    if (!UpdateHttpClient::isAllowed(settings_.feedURL))
        return "the feed address “" + settings_.feedURL.toDisplayString() + "” is neither https nor this machine";
    // Only the length is tested: a wrong key of the right size lets the updater start and shows up
    // later as an invalid signature.
    if (settings_.publicKey.size() != Ed25519Signature::publicKeySize)
        return QStringLiteral("the public key is not an Ed25519 key");
    started_ = true;
    // No session exists yet, so the reply is tied to the updater's lifetime alone. The profile
    // answer is not used.
    driver_.permissionRequested([self = QPointer<Updater>(this)](bool automaticChecks, bool) {
        if (self) self->automaticChecks_ = automaticChecks;
    });
    return std::nullopt;
}

bool Updater::canCheckForUpdates() const { return started_ && !session_; }

void Updater::checkForUpdatesInBackground() {
    if (automaticChecks_ && canCheckForUpdates()) begin(false);
}

// Unlike the background check, this ignores the automatic-checks setting, and when a session is
// under way it brings that one forward instead of doing nothing.
void Updater::checkForUpdates() {
    if (!started_) return;
    if (session_) {
        driver_.bringToFront();
        return;
    }
    begin(true);
}

bool Updater::isCurrent(quint64 generation) const { return session_ && session_->generation == generation; }

void Updater::begin(bool userInitiated) {
    session_ = std::make_unique<Session>();
    session_->generation = ++generation_;
    session_->userInitiated = userInitiated;
    const quint64 generation = session_->generation;
    if (userInitiated) driver_.userCheckBegan(guarded(generation, [this] { cancel(); }));
    // The driver may cancel from inside userCheckBegan, which leaves session_ null.
    if (!isCurrent(generation)) return;
    session_->request = http_->fetch(settings_.feedURL, guarded(generation, [this](auto page, const QString& error) {
        feedArrived(page, error);
    }));
}

void Updater::feedArrived(const std::optional<UpdateHttpClient::Page>& page, const QString& error) {
    // The request is over; clearing its id keeps fail() and cancel() from cancelling it.
    session_->request = 0;
    if (!page) {
        fail("the update feed didn’t load: " + error);
        return;
    }
    Appcast appcast;
    try {
        appcast = Appcast::parse(page->data);
    } catch (const AppcastError& failure) {
        fail("the update feed couldn’t be read: " + failure.description);
        return;
    }
    std::optional<AppcastItem> newest = appcast.newestAfter(settings_.currentVersion);
    if (newest) {
        UpdateOffer update{std::move(*newest), false, {}};
        const auto& enclosure = update.item.enclosure;
        // Installing needs a replaceable install, an archive at an allowed address and a signature
        // of the right length. If one is lacking, the update can still be offered as a page to
        // read.
        const bool installable = settings_.install && enclosure && http_->isAllowed(enclosure->url) &&
                                 enclosure->signature.size() == Ed25519Signature::signatureSize;
        update.informationOnly = !installable;
        // The item's own page comes before the feed's general one; with neither, the URL stays
        // empty.
        update.informationURL = update.item.link.value_or(appcast.link.value_or(QUrl()));
        if (installable || !update.informationURL.isEmpty()) {
            offer(std::move(update));
            return;
        }
        consoleLine("the update " + update.item.displayVersion + " can’t be installed here and has no page to read");
    }
    // A background check that has nothing to offer ends silently. An update that can be neither
    // installed nor read about also comes here and counts as no newer version.
    if (!session_->userInitiated) {
        end();
        return;
    }
    driver_.noUpdateFound(QStringLiteral("no newer version"), guarded(session_->generation, [this] { end(); }));
}

void Updater::offer(UpdateOffer update) {
    session_->offer = update;
    const quint64 generation = session_->generation;
    driver_.updateFound(update, {session_->userInitiated},
                        guarded(generation, [this](UpdateChoice choice) { chose(choice); }));
    // The driver may have answered inside updateFound and ended the session, so that is tested
    // first. Notes are fetched only when the item carries no description of its own.
    if (isCurrent(generation) && !update.item.description && update.item.releaseNotesURL)
        loadReleaseNotes(*update.item.releaseNotesURL);
}

void Updater::loadReleaseNotes(const QUrl& url) {
    // The notes arrive on their own: the session goes on meanwhile and does not wait for them.
    session_->notesRequest = http_->fetch(url, guarded(session_->generation, [this](auto page, const QString& error) {
        session_->notesRequest = 0;
        if (page)
            driver_.releaseNotesLoaded(page->data, page->charset);
        else
            driver_.releaseNotesFailed(error);
    }));
}

void Updater::chose(UpdateChoice choice) {
    // An install answer to an information-only offer ends the session too: such an item may have
    // no enclosure, and download() reads it without a test.
    if (choice == UpdateChoice::install && !session_->offer->informationOnly)
        download();
    else
        end();
}

void Updater::download() {
    // QTemporaryDir deletes its folder when destroyed, so dropping the pointer clears the download
    // away.
    session_->downloadFolder = std::make_unique<QTemporaryDir>();
    if (!session_->downloadFolder->isValid()) {
        fail("no folder for the download: " + session_->downloadFolder->errorString());
        return;
    }
    const quint64 generation = session_->generation;
    driver_.downloadBegan(guarded(generation, [this] { cancel(); }));
    if (!isCurrent(generation)) return;
    UpdateHttpClient::DownloadProgress progress{
        guarded(generation, [this](quint64 bytes) { driver_.downloadLengthKnown(bytes); }),
        guarded(generation, [this](quint64 bytes) { received(bytes); })};
    session_->request = http_->download(session_->offer->item.enclosure->url,
                                        session_->downloadFolder->filePath("update.tar.gz"), progress,
                                        guarded(generation, [this](const QString& error) { downloaded(error); }));
}

void Updater::received(quint64 bytes) {
    // A server that sends more than the feed announced is not sending our archive: stop before the
    // disk fills.
    const qint64 announced = session_->offer->item.enclosure->length;
    // `bytes` is the size of this piece, not the total: with 1000 announced, pieces of 600 and 500
    // make 1100 and the second one fails. A length of zero or less counts as not announced, which
    // leaves only the general limit below.
    session_->receivedBytes += bytes;
    if (announced > 0 && session_->receivedBytes > static_cast<quint64>(announced)) {
        fail(QString("the download is larger than the %1 bytes announced").arg(announced));
        return;
    }
    if (session_->receivedBytes > settings_.largestDownload) {
        fail(QString("the download is larger than %1 bytes, more than any release").arg(settings_.largestDownload));
        return;
    }
    driver_.downloadReceived(bytes);
}

void Updater::downloaded(const QString& error) {
    session_->request = 0;
    if (!error.isEmpty()) {
        fail("the update didn’t download: " + error);
        return;
    }
    if (auto failure = checkArchive()) {
        fail(*failure);
        return;
    }
    extract();
}

// The archive must be whole and signed with our key before a byte of it is unpacked.
std::optional<QString> Updater::checkArchive() const {
    const AppcastItem::Enclosure& enclosure = *session_->offer->item.enclosure;
    QFile archive(session_->downloadFolder->filePath("update.tar.gz"));
    if (!archive.open(QIODevice::ReadOnly)) return "the download couldn’t be read: " + archive.errorString();
    // Gives a short download its own message; otherwise it would only show as an invalid
    // signature.
    if (enclosure.length > 0 && archive.size() != enclosure.length)
        return QString("the download is incomplete: %1 of %2 bytes").arg(archive.size()).arg(enclosure.length);
    // An empty file is not mapped but checked as an empty message, so a null pointer with a size
    // above zero means that mapping failed. The mapping lasts only as long as `archive`, so the
    // verification has to happen in this function.
    const uchar* bytes = archive.size() > 0 ? archive.map(0, archive.size()) : nullptr;
    const QByteArray empty;
    const QByteArrayView message = bytes ? QByteArrayView(reinterpret_cast<const char*>(bytes), archive.size())
                                         : QByteArrayView(empty);
    if (archive.size() > 0 && !bytes) return "the download couldn’t be read: " + archive.errorString();
    if (!Ed25519Signature::verify(message, enclosure.signature, settings_.publicKey))
        return QStringLiteral("the update’s signature is not valid");
    return std::nullopt;
}

void Updater::extract() {
    // Only an installable offer gets this far, so settings_.install is set.
    session_->stagingFolder = settings_.install->makeStagingFolder();
    if (!session_->stagingFolder) {
        fail("no folder to unpack the update in beside “" + settings_.install->folder() + "”");
        return;
    }
    driver_.extractionBegan();
    // The worker gets copies of the paths and touches neither the session nor the updater, as the
    // session may end while it runs.
    const QString archive = session_->downloadFolder->filePath("update.tar.gz");
    const QString folder = *session_->stagingFolder;
    extraction_.setFuture(QtConcurrent::run(
        QThreadPool::globalInstance(), [archive, folder](QPromise<std::optional<QString>>& promise) {
            promise.setProgressRange(0, progressSteps);
            promise.addResult(TarGzArchive::unpack(archive, folder, [&promise](double fraction) {
                promise.setProgressValue(static_cast<int>(fraction * progressSteps));
            }));
        }));
}

void Updater::extracted(const std::optional<QString>& error) {
    if (error) {
        fail("the update couldn’t be unpacked: " + *error);
        return;
    }
    // Nothing is replaced before the driver answers. Any answer but install deletes the unpacked
    // files, and a later check starts from the feed again.
    driver_.readyToInstall(guarded(session_->generation, [this](UpdateChoice choice) {
        if (choice == UpdateChoice::install)
            install();
        else
            end();
    }));
}

void Updater::install() {
    driver_.installing([] {});
    if (auto failure = settings_.install->replaceWith(*session_->stagingFolder)) {
        fail("the update couldn’t be installed: " + *failure);
        return;
    }
    // Once the replacement has succeeded the path is forgotten, so discardFiles() leaves it alone.
    session_->stagingFolder.reset();
    relauncher_.relaunch(settings_.install->programPath(), settings_.relaunchArguments);
    driver_.installedAndRelaunched([] {});
    end();
}

// Stops the transfer and removes the files at once, but keeps the session until the driver
// acknowledges, so no new check starts while the error is shown. A notes request runs on until
// end().
void Updater::fail(const QString& error) {
    // The id is zeroed before cancel is entered, so the same request isn't cancelled twice.
    if (session_->request) http_->cancel(std::exchange(session_->request, 0));
    discardFiles();
    driver_.updateFailed(error, guarded(session_->generation, [this] { end(); }));
}

void Updater::cancel() {
    if (session_->request) http_->cancel(std::exchange(session_->request, 0));
    end();
}

void Updater::end() {
    if (session_->notesRequest) http_->cancel(session_->notesRequest);
    discardFiles();
    // Reset before dismiss, so a driver that asks for a new check from there finds the updater
    // free. Callers must not use session_ after end().
    session_.reset();
    driver_.dismiss();
}

void Updater::discardFiles() {
    if (!session_) return;
    // The path is cleared as it is taken, which makes a second call harmless: after a failure both
    // fail() and end() come here.
    if (session_->stagingFolder) QDir(*std::exchange(session_->stagingFolder, std::nullopt)).removeRecursively();
    session_->downloadFolder.reset();
}

}  // namespace kiv

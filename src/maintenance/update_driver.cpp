/*
 * Turns the updater's calls into stages of the window model and decides which of them bring up the
 * window. A stage that needs an answer carries the updater's callback, so the reply can come
 * later; questions the user need not see are answered at once. The stage also steers later calls:
 * progress is shown only while downloading, and a failure while idle is just logged. Without a
 * host the model still changes but nothing is shown.
 */
#include "maintenance/update_driver.h"

#include "platform/core/log_category.h"

#include <QStringDecoder>

namespace kiv {

namespace {

const QString installFailedMessage = QStringLiteral("The update couldn\u2019t be installed. Try again\u00A0later.");
const QString checkFailedMessage = QStringLiteral("The update couldn\u2019t be checked. Try again\u00A0later.");

}  // namespace

UpdateDriver::UpdateDriver(QObject* parent) : QObject(parent) {
    model_.setOnFinished([this] {
        if (host_) host_->orderOut();
    });
}

void UpdateDriver::showWindow(bool activate) {
    if (host_) host_->show(activate);
}

void UpdateDriver::permissionRequested(std::function<void(bool, bool)> reply) { reply(true, false); }

void UpdateDriver::userCheckBegan(std::function<void()> cancel) {
    model_.setStage(UpdateStage::Checking{std::move(cancel)});
    showWindow(true);
}

void UpdateDriver::updateFound(const UpdateOffer& offer, UpdateCheckState state,
                               std::function<void(UpdateChoice)> reply) {
    const AppcastItem& item = offer.item;
    model_.setFound(UpdateWindowModel::Found{
        item.displayVersion, item.date, offer.informationOnly ? std::optional(offer.informationURL) : std::nullopt});
    // An item without a description clears the notes of an earlier offer; releaseNotesLoaded() may
    // fill them in later.
    model_.setNotes(item.description ? std::optional(UpdateNotes::parse(*item.description)) : std::nullopt);
    model_.setStage(UpdateStage::Found{std::move(reply)});
    showWindow(state.userInitiated);
}

std::optional<QString> UpdateDriver::decodeNotes(const QByteArray& data, const QString& encodingName) {
    // Stateless: bytes cut off at the end are an error too, not a wait for more.
    QStringDecoder decoder(encodingName.toLatin1().constData(), QStringConverter::Flag::Stateless);
    if (encodingName.isEmpty() || !decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // The decoding happens when the result is turned into a QString, so this must stay a QString
    // and come before hasError(); a lone byte C3 at the end of UTF-8 data then gives none.
    QString text = decoder.decode(data);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

void UpdateDriver::releaseNotesLoaded(const QByteArray& data, const QString& encodingName) {
    if (const std::optional<QString> text = decodeNotes(data, encodingName)) model_.setNotes(UpdateNotes::parse(*text));
}

void UpdateDriver::releaseNotesFailed(const QString& error) { consoleLine("the release notes didn't load: " + error); }

void UpdateDriver::noUpdateFound(const QString&, std::function<void()> acknowledge) {
    model_.setStage(UpdateStage::UpToDate{std::move(acknowledge)});
    showWindow(true);
}

void UpdateDriver::updateFailed(const QString& error, std::function<void()> acknowledge) {
    consoleLine("update error: " + error);
    // Nothing is on the screen while a check nobody asked for runs: the application works offline,
    // so its failure is only logged.
    const UpdateWindowModel::Kind kind = model_.stageKind();
    if (kind == UpdateWindowModel::Kind::idle) {
        // No stage will hold the callback here, so it is called at once.
        acknowledge();
        return;
    }
    // The stage was read before Failed replaces it: an error while extracting gives the install
    // message, one while checking or with an offer open the check message.
    const bool installing = kind == UpdateWindowModel::Kind::downloading ||
                            kind == UpdateWindowModel::Kind::extracting || kind == UpdateWindowModel::Kind::installing;
    model_.setStage(UpdateStage::Failed{installing ? installFailedMessage : checkFailedMessage, std::move(acknowledge)});
    showWindow(false);
}

void UpdateDriver::downloadBegan(std::function<void()> cancel) {
    // A second download must not start from the first one's totals.
    expectedBytes_ = 0;
    receivedBytes_ = 0;
    model_.setStage(UpdateStage::Downloading{std::nullopt, std::move(cancel)});
}

void UpdateDriver::downloadLengthKnown(quint64 bytes) { expectedBytes_ = bytes; }

void UpdateDriver::downloadReceived(quint64 bytes) {
    receivedBytes_ += bytes;
    const auto* downloading = std::get_if<UpdateStage::Downloading>(&model_.stage());
    if (!downloading) return;
    std::optional<double> fraction;
    // 512 of 2048 bytes give 0.25 and 3000 of 2048 are capped at 1.0; with the length unknown the
    // fraction stays none.
    if (expectedBytes_ > 0)
        fraction = std::min(1.0, static_cast<double>(receivedBytes_) / static_cast<double>(expectedBytes_));
    model_.setStage(UpdateStage::Downloading{fraction, downloading->cancel});
}

void UpdateDriver::extractionBegan() { model_.setStage(UpdateStage::Extracting{std::nullopt}); }

void UpdateDriver::extractionProgressed(double fraction) { model_.setStage(UpdateStage::Extracting{fraction}); }

// The user already chose to install at the offer, so no second question is put.
void UpdateDriver::readyToInstall(std::function<void(UpdateChoice)> reply) { reply(UpdateChoice::install); }

void UpdateDriver::installing(std::function<void()>) { model_.setStage(UpdateStage::Installing{}); }

void UpdateDriver::installedAndRelaunched(std::function<void()> acknowledge) { acknowledge(); }

void UpdateDriver::bringToFront() {
    if (host_) host_->bringToFront();
}

void UpdateDriver::dismiss() {
    // Back to Idle, so a failure in a later background check opens no window, and without the old
    // offer or notes for the next one to show.
    model_.setStage(UpdateStage::Idle{});
    model_.setFound(std::nullopt);
    model_.setNotes(std::nullopt);
    if (host_) host_->orderOut();
}

}  // namespace kiv

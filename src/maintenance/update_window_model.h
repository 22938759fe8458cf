#pragma once

#include "maintenance/update_choice.h"
#include "maintenance/update_notes.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

namespace kiv {

// The stages of the update window. The functions a stage holds are the updater's own: they carry the
// user's decision back to it, and each is called at most once through the model's actions.
namespace UpdateStage {
struct Checking { std::function<void()> cancel; };
struct UpToDate { std::function<void()> done; };
struct Found { std::function<void(UpdateChoice)> reply; };
struct Downloading {
    std::optional<double> fraction;  // none until the download's length is known
    std::function<void()> cancel;
};
struct Extracting { std::optional<double> fraction; };
struct Failed {
    QString message;
    std::function<void()> done;
};
struct Idle {};
struct Installing {};
}  // namespace UpdateStage

// The state behind the update window: the stage, the update found and its notes, and the hook that
// takes the window off the screen. The driver writes stage, found and notes; the window calls close
// and reply. Main thread only.
//
// Stages hold functions and cannot be compared, so every assignment of `stage` or `found` notifies;
// `notes` notifies only when it really changes.
class UpdateWindowModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(Kind stageKind READ stageKind NOTIFY stageChanged)

public:
    using Stage = std::variant<UpdateStage::Checking, UpdateStage::UpToDate, UpdateStage::Found,
                               UpdateStage::Downloading, UpdateStage::Extracting, UpdateStage::Failed,
                               UpdateStage::Idle, UpdateStage::Installing>;
    // The stage's case, in the variant's order, for views.
    enum class Kind { checking, upToDate, found, downloading, extracting, failed, idle, installing };
    Q_ENUM(Kind)

    struct Found {
        QString version;
        std::optional<QDateTime> date;
        std::optional<QUrl> informationURL;  // set only when the update is a page to read, not to install
    };

    explicit UpdateWindowModel(QObject* parent = nullptr);

    const Stage& stage() const { return stage_; }
    Kind stageKind() const { return static_cast<Kind>(stage_.index()); }
    void setStage(Stage stage);

    const std::optional<Found>& found() const { return found_; }
    void setFound(std::optional<Found> found);

    const std::optional<UpdateNotes>& notes() const { return notes_; }
    void setNotes(std::optional<UpdateNotes> notes);

    void setOnFinished(std::function<void()> onFinished) { onFinished_ = std::move(onFinished); }
    // How "Learn more" opens a page: the view layer hands in the desktop's browser.
    void setLinkOpener(std::function<void(const QUrl&)> openLink) { openLink_ = std::move(openLink); }

    // The user closed the window: ends checking, an up-to-date or failed message and a download;
    // dismisses an offered update; does nothing while extracting, installing or idle.
    Q_INVOKABLE void close();
    // The user's answer to an offered update; ignored outside the found stage.
    void reply(UpdateChoice choice);
    Q_INVOKABLE void install() { reply(UpdateChoice::install); }
    // Opens the offered update's page, when it is an https page, then dismisses the offer. The page's
    // address comes from the feed: nothing but a web page in the browser may come of it.
    Q_INVOKABLE void learnMore();

Q_SIGNALS:
    void stageChanged();
    void foundChanged();
    void notesChanged();

private:
    void finish() const;

    Stage stage_ = UpdateStage::Idle{};
    std::optional<Found> found_;
    std::optional<UpdateNotes> notes_;
    std::function<void()> onFinished_ = [] {};
    std::function<void(const QUrl&)> openLink_;
    // Set when the window is closed after Install but before the updater's download has begun: the
    // download it then reports is cancelled instead of shown.
    bool downloadCancelPending_ = false;
};

}  // namespace kiv

/*
 * Words the label of the current sound source and keeps the application list of the source popup
 * fresh. refreshSourceApps() reads the list at once and then polls each second until the popup is
 * closed. Every reading replaces the whole list, with the highlight moved first so that it stays
 * on the same entry.
 */
#include "app/app_model.h"

#include "audio/source_catalog.h"

#include <QCollator>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <chrono>

namespace kiv {
namespace {

using namespace std::chrono_literals;

constexpr auto sourcePoll = 1s;

// Playing applications come first, then names in the locale's order without regard to case. The
// stable sort keeps equal names in catalog order, so they don't swap between polls.
std::vector<SourceApp> sortedApps(const std::vector<SourceCatalog::App>& apps) {
    std::vector<SourceApp> list;
    for (const auto& app : apps) list.push_back({app.bundleID, app.name, app.isPlaying});
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(list.begin(), list.end(), [&](const SourceApp& a, const SourceApp& b) {
        if (a.isPlaying != b.isPlaying) return a.isPlaying;
        return collator.compare(a.name, b.name) < 0;
    });
    return list;
}

}  // namespace

// Gives “Mac audio” with the microphone off, “Mac audio + Mic” with both on and “Mic” with the
// microphone alone, using real names where known. The input pair is added only during a take with
// the microphone on.
QString AppModel::sourceLabel() const {
    const auto mic = activeMic();
    const QString micWord = mic ? mic->name : QStringLiteral("Mic");
    const auto* app = std::get_if<SourceChoice::App>(&source_.value);
    const QString appWord = app ? app->name : QStringLiteral("Mac audio");
    if (!micOn_) return appWord;
    QString label = macSoundOn_ ? appWord + QStringLiteral(" + ") + micWord : micWord;
    if (const auto& take = take_->current(); take && take->inputPair) label += QStringLiteral(" · ") + take->inputPair->label();
    return label;
}

void AppModel::refreshSourceApps() {
    // Ends the previous chain of polls, so that two don't run side by side.
    cancelTask(sourceRefresh);
    readSourceApps();
    sourceRefresh = ModelTask();
    pollSourceApps(*sourceRefresh);
}

// Each run schedules the next with the same task, so one cancel stops the chain.
void AppModel::pollSourceApps(ModelTask task) {
    task.sleepThen(*clock_, sourcePoll, this, [this, task] {
        if (popups_->popup() != Popup::Source) return;
        readSourceApps();
        pollSourceApps(task);
    });
}

void AppModel::readSourceApps() {
    applySourceApps(sortedApps(SourceCatalog::apps()));
    if (popups_->popup() == Popup::Source) refreshMicDevices();
}

// With 3 old and 5 new applications, rows 2 to 4 follow their bundle ID and lose the highlight if
// it is gone. Row 5, the first input, becomes 5 - 3 + 5 = 7. Rows 0 and 1 stay.
void AppModel::applySourceApps(std::vector<SourceApp> apps) {
    // The popup's rows: the computer's sound, all audio, then the applications from row 2, then the inputs.
    constexpr int firstApp = 2;
    if (const auto highlight = popups_->popupHighlight(); popups_->popup() == Popup::Source && highlight) {
        const int h = *highlight;
        const int oldCount = static_cast<int>(sourceApps_.size());
        const int newCount = static_cast<int>(apps.size());
        if (h >= firstApp && h < firstApp + oldCount) {
            const QString& bundleID = sourceApps_[static_cast<std::size_t>(h - firstApp)].bundleID;
            const auto found = std::find_if(apps.begin(), apps.end(), [&](const SourceApp& app) { return app.bundleID == bundleID; });
            popups_->setPopupHighlight(found == apps.end() ? std::nullopt
                                                           : std::optional(static_cast<int>(found - apps.begin()) + firstApp));
        } else if (h >= firstApp + oldCount) {
            popups_->setPopupHighlight(h - oldCount + newCount);
        }
    }
    // Comes last, because the lookup above needs the old list.
    setSourceApps(std::move(apps));
}

}  // namespace kiv

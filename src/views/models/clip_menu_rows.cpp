#include "views/models/clip_menu_rows.h"

#include "views/geometry/popup_metrics.h"
#include "views/models/popup_rows.h"

namespace kiv {

ClipMenuRows::ClipMenuRows(QObject* parent) : QObject(parent) {}

void ClipMenuRows::setOpen(bool open) {
    if (open == held_.open()) return;
    const bool release = held_.setOpen(open);
    Q_EMIT openChanged();
    if (release) Q_EMIT changed();
}

void ClipMenuRows::modelChanged() {
    if (held_.tell()) Q_EMIT changed();
}

void ClipMenuRows::setModel(AppModel* model) {
    if (model_ == model) return;
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    model_ = model;
    if (model_)
        for (auto signal : {&AppModel::selectedRecordingChanged, &AppModel::loopedClipsChanged, &AppModel::recordingsChanged})
            connections_.push_back(connect(model_, signal, this, &ClipMenuRows::modelChanged));
    Q_EMIT changed();
}

QVariantList ClipMenuRows::rows() const {
    if (!model_) return {};
    const Recording* clip = model_->selectedRecordingPointer();
    const bool loops = clip && model_->loopedClips().contains(clip->id);
    QVariantList rows;
    for (const ClipMenuItem& item : model_->clipMenuItems()) {
        QVariantMap row{{"accessibleValue", QString()}, {"selected", false}};
        switch (item.kind) {
        case ClipMenuItem::Kind::loop:
            row["title"] = loops ? QStringLiteral("Stop loop") : QStringLiteral("Loop");
            row["trailing"] = PopupRows::keyText(Qt::Key_L, Qt::ControlModifier);
            row["accessibleValue"] = loops ? QStringLiteral("On") : QStringLiteral("Off");
            row["selected"] = loops;
            break;
        case ClipMenuItem::Kind::crop:
            row["title"] = QStringLiteral("Crop");
            row["trailing"] = item.detail;
            row["accessibleName"] = QStringLiteral("Crop to ") + item.detail;
            break;
        case ClipMenuItem::Kind::newClip:
            row["title"] = QStringLiteral("Save as new clip");
            row["trailing"] = PopupRows::keyText(Qt::Key_D, Qt::ControlModifier);
            break;
        case ClipMenuItem::Kind::restore:
            row["title"] = QStringLiteral("Restore full take");
            row["trailing"] = QString();
            break;
        }
        if (!row.contains("accessibleName")) row["accessibleName"] = row["title"];
        rows.push_back(row);
    }
    return rows;
}

qreal ClipMenuRows::height() const {
    return PopupMetrics::clipMenuHeight(model_ ? static_cast<int>(model_->clipMenuItems().size()) : 0);
}

}  // namespace kiv

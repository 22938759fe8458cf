/*
 * Builds the clip menu as one map per item that the popup state lists, in that order, reading the
 * selection and loop state anew on each call. The three signals handed to the base class cover the
 * selection, the looped clips and the library. Both rows() and height() go by clipMenuItems(), so
 * the height fits the rows when both are read from the same state.
 */
#include "views/models/clip_menu_rows.h"

#include "views/geometry/popup_metrics.h"
#include "views/models/popup_rows.h"

namespace kiv {

ClipMenuRows::ClipMenuRows(QObject* parent)
    : HeldPopupRows({&AppModel::selectedRecordingChanged, &AppModel::loopedClipsChanged, &AppModel::recordingsChanged},
                    false, parent) {}

QVariantList ClipMenuRows::rows() const {
    const AppModel* model = this->model();
    if (!model) return {};
    const Recording* clip = model->selectedRecordingPointer();
    const bool loops = clip && model->loopedClips().contains(clip->id);
    QVariantList rows;
    for (const ClipMenuItem& item : model->popups().clipMenuItems()) {
        // Defaults for items that do not toggle, so each map carries the same keys.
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
            // On screen the detail stands apart from the title; the spoken name joins them into
            // one phrase.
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
        // Runs after the switch, so a name set by a case is kept and the others fall back to their
        // title.
        if (!row.contains("accessibleName")) row["accessibleName"] = row["title"];
        rows.push_back(row);
    }
    return rows;
}

qreal ClipMenuRows::height() const {
    return PopupMetrics::clipMenuHeight(model() ? static_cast<int>(model()->popups().clipMenuItems().size()) : 0);
}

}  // namespace kiv

/*
 * Links popup rows in QML to the model's popup state, and supplies the format names and the row
 * menu's texts. Hovering moves a highlight held by the model, and a click sets that same highlight
 * before activating it, so both act on one shared row.
 */
#include "views/models/popup_rows.h"

#include <QKeySequence>
#include <QThread>

namespace kiv {
namespace {

// This order ties formatWords to chooseFormat: position 2 is aiff in both. Changing the length
// also means changing the bound of 4 in chooseFormat.
constexpr ExportFormat formats[] = {ExportFormat::wav, ExportFormat::mp3, ExportFormat::aiff, ExportFormat::m4a};

}  // namespace

PopupRows::PopupRows(QObject* parent) : QObject(parent) {}

void PopupRows::setModel(AppModel* model) {
    if (model_ == model) return;
    model_ = model;
    Q_EMIT modelChanged();
}

void PopupRows::hover(int index, bool inside, bool clearsAny) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (!model_) return;
    Popups& popups = model_->popups();
    if (inside) popups.setPopupHighlight(index);
    else if (clearsAny || popups.popupHighlight() == index) popups.setPopupHighlight(std::nullopt);
}

void PopupRows::activate(int index) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (!model_ || index < 0 || index >= model_->popups().popupItemCount()) return;
    // activateHighlighted takes no index, so the highlight must be set first.
    model_->popups().setPopupHighlight(index);
    model_->popups().activateHighlighted();
}

void PopupRows::chooseFormat(int position) {
    if (model_ && position >= 0 && position < 4) model_->setExportFormat(formats[position]);
}

QStringList PopupRows::formatWords() {
    QStringList words;
    for (const ExportFormat format : formats) words.push_back(rawValue(format).toUpper());
    return words;
}

QVariantList PopupRows::rowMenuRows() {
    auto row = [](const QString& title, const QString& trailing) { return QVariantMap{{"title", title}, {"trailing", trailing}}; };
    return {row(QStringLiteral("Rename"), keyText(Qt::Key_Return)),
            row(QStringLiteral("Show in Finder"), {}),
            row(QStringLiteral("Export Audio…"), keyText(Qt::Key_E, Qt::ControlModifier)),
            row(QStringLiteral("Copy"), keyText(Qt::Key_C, Qt::ControlModifier)),
            row(QStringLiteral("Delete"), keyText(Qt::Key_Backspace))};
}

QString PopupRows::keyText(int key, Qt::KeyboardModifiers modifiers) {
    // NativeText spells the keys in the platform's own style.
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key))).toString(QKeySequence::NativeText);
}

}  // namespace kiv

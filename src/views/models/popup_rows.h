#pragma once

#include "app/app_model.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// What every popup's rows share: the hover rule that moves the keyboard highlight, a click that runs
// what Return runs on the same row, the format buttons and the row menu's fixed rows.
class PopupRows : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::AppModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QStringList formatWords READ formatWords CONSTANT)
    Q_PROPERTY(QVariantList rowMenuRows READ rowMenuRows CONSTANT)

public:
    explicit PopupRows(QObject* parent = nullptr);

    AppModel* model() const { return model_; }
    void setModel(AppModel* model);

    // Entering a row highlights it. Leaving one clears the highlight: any highlight in the two menus
    // (`clearsAny`), only this row's in the others, so a highlight the keys moved elsewhere stays.
    Q_INVOKABLE void hover(int index, bool inside, bool clearsAny);
    // A click: runs, for the row at `index`, what Return runs for a highlighted row.
    Q_INVOKABLE void activate(int index);
    // The format button at position 0 to 3 sets the export format; the popup stays open.
    Q_INVOKABLE void chooseFormat(int position);

    static QStringList formatWords();
    // {title, trailing} of rename, show in file manager, export, copy and delete.
    static QVariantList rowMenuRows();
    // A key as this platform names it: "Ctrl+C", "Return".
    static QString keyText(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

Q_SIGNALS:
    void modelChanged();

private:
    QPointer<AppModel> model_;
};

}  // namespace kiv

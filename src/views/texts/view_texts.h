#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace kiv {

// Texts of the main window's views made from model values: the note toast's lines, the drop
// overlay's line, the list's no-match line. QML reads it as the singleton `ViewTexts`.
class ViewTexts final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static ViewTexts* create(QQmlEngine*, QJSEngine*) { return new ViewTexts; }

    // The note as the model gives it to views: {kind: "filesFailed", names} or {kind: "firstFifty", of}.
    Q_INVOKABLE static QString noteTitle(const QVariant& note);
    Q_INVOKABLE static QString noteDetail(const QVariant& note);
    // The drop overlay's line for a held count (none: not known).
    Q_INVOKABLE static QString dropHoldText(const QVariant& count);
    // The line shown when a search finds nothing.
    Q_INVOKABLE static QString noMatchText(const QString& query);
    // The number column: two digits at least.
    Q_INVOKABLE static QString rowNumber(int number);

private:
    ViewTexts() = default;
};

}  // namespace kiv

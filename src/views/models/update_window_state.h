#pragma once

#include "maintenance/update_window_model.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kiv {

// The update window's model as its QML reads it: every text, card and height worked out here, the
// user's actions passed on to the model. Follows the model's changes.
class UpdateWindowState final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the update window's host")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool hasCloseButton READ hasCloseButton NOTIFY changed)
    // Each card: {kind: "joint" | "tornJoint" | "status" | "message" | "notes" | "button" | "progress", text}.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    // The download's or the preparation's fraction, -1 when there is none.
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(QString percentage READ percentage NOTIFY changed)
    // {lead, plain, foot: text or absent; sections: [{label, items}]}; empty without notes.
    Q_PROPERTY(QVariantMap notes READ notes NOTIFY changed)
    // The tallest the notes are shown before they scroll, for the screen of the moment.
    Q_PROPERTY(double notesCap READ notesCap NOTIFY changed)

public:
    // `screenHeight` answers the visible height of the screen of the key window (or the main
    // screen), none without a screen.
    UpdateWindowState(UpdateWindowModel& model, QString runningVersion,
                      std::function<std::optional<double>()> screenHeight, QObject* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    bool hasCloseButton() const;
    QVariantList cards() const;
    double fraction() const;
    QString percentage() const;
    QVariantMap notes() const;

    double notesCap() const;
    // The notes' visible height for their measured height and the cap; -1 while they are not measured.
    Q_INVOKABLE static double notesHeight(double measured, double cap);

    Q_INVOKABLE void close();
    Q_INVOKABLE void install();
    Q_INVOKABLE void learnMore();
    // "Done" ends an up-to-date or failed message as closing the window does.
    Q_INVOKABLE void done() { close(); }
    // The download's own cancel, for accessibility.
    Q_INVOKABLE void cancelDownload();
    // The screen changed: the notes' cap is worked out again.
    void screenChanged() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    std::optional<double> stageFraction() const;

    QPointer<UpdateWindowModel> model_;
    QString runningVersion_;
    std::function<std::optional<double>()> screenHeight_;
};

}  // namespace kiv

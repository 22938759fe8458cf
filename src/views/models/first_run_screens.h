#pragma once

#include "app/first_run_model.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace kiv {

// What the first-run window shows on one step: the bar graphic's mode, the headline (lines split at
// "\n"), the items, and the button.
struct FirstRunScreen {
    enum class HeroMode { idle, silent, live };

    HeroMode heroMode = HeroMode::idle;
    QString headline;
    QStringList items;
    QString buttonTitle;
    bool buttonRed = false;
    // What the button does: "checkAccess" and "finish" are the model's, "openSettings" opens the
    // desktop's sound settings.
    QString action;

    bool operator==(const FirstRunScreen&) const = default;

    // The step's screen; the ready button reads otherwise while the first run is finishing.
    static FirstRunScreen forStep(FirstRunModel::Step step, bool finishing = false);
    // The headline as one line, for accessibility.
    QString spokenHeadline() const { return QString(headline).replace('\n', ' '); }
};

// The screens for QML: `FirstRunScreens.forStep(model.step, model.isFinishing)` gives a map with
// heroFlat, heroLit, headline, headlineLines, spokenHeadline, items, buttonTitle, buttonRed and action.
class FirstRunScreens final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static FirstRunScreens* create(QQmlEngine*, QJSEngine*) { return new FirstRunScreens; }

    Q_INVOKABLE static QVariantMap forStep(int step, bool finishing);

private:
    FirstRunScreens() = default;
};

}  // namespace kiv

#pragma once

#include "views/geometry/text_line_box.h"
#include "views/theme/text_style.h"

#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// The application font as QML sees it: `font: UncutFont.styleFont(style)` on a Text, widths for
// layouts, and the line box a style occupies.
class UncutFontQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(UncutFont)
    QML_SINGLETON
    Q_PROPERTY(bool isAvailable READ isAvailable CONSTANT)

public:
    using QObject::QObject;

    bool isAvailable() const;
    Q_INVOKABLE QFont font(qreal size, bool tabular) const;
    // The font of a style with its letter spacing applied.
    Q_INVOKABLE QFont styleFont(const kiv::TextStyle& style) const;
    Q_INVOKABLE qreal textWidth(const QString& string, const kiv::TextStyle& style) const;
    Q_INVOKABLE kiv::TextLineBox lineBox(const kiv::TextStyle& style) const;
};

}  // namespace kiv

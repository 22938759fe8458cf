#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

namespace kiv {

// The named colours of the interface, read from a JSON object of name → colour ("#rrggbb", or
// "#aarrggbb" with alpha). The values live in resources/Theme/palette.json, not in code.
class Palette final {
public:
    // The 27 names every palette must define, in the order the theme lists them.
    static const QStringList& names();

    // Throws std::runtime_error naming the first missing or unreadable colour.
    static Palette fromJson(const QByteArray& json);
    // The palette shipped in the application's resources.
    static const Palette& shipped();

    QColor color(const QString& name) const { return colors_.value(name); }

private:
    QHash<QString, QColor> colors_;
};

}  // namespace kiv

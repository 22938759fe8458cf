/*
 * Turns a JSON object of colour strings into a lookup by name, and refuses the whole palette when
 * a listed name has no valid colour. The list of names drives the parse, so extra keys in the JSON
 * are ignored. The shipped palette goes through the same parse once, on first use.
 */
#include "views/theme/palette.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace kiv {

const QStringList& Palette::names() {
    static const QStringList list{
        "paper", "card", "raised", "raisedHover", "ink", "grey", "playHint", "faint", "quiet",
        "field", "line", "lineSoft", "popup", "waveKept", "waveAhead", "waveOutside", "handle",
        "chordArea", "scrim", "inkHover", "red", "redHover", "onRed", "stone", "stoneButton",
        "stoneHover", "onStone"};
    return list;
}

Palette Palette::fromJson(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (!document.isObject())
        throw std::runtime_error("palette: not a JSON object: " + error.errorString().toStdString());
    const QJsonObject object = document.object();
    Palette palette;
    for (const QString& name : names()) {
        // A missing key or a value that is not a string reads as an empty string, which is no
        // valid colour, so both end in the throw below.
        const QColor color = QColor::fromString(object.value(name).toString());
        if (!color.isValid()) throw std::runtime_error("palette: no valid colour for \"" + name.toStdString() + "\"");
        palette.colors_.insert(name, color);
    }
    return palette;
}

const Palette& Palette::shipped() {
    // If the lambda throws, the static stays unset and the next call tries again.
    static const Palette palette = [] {
        QFile file(":/Kiv/Theme/palette.json");
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("palette: the resource is missing");
        return fromJson(file.readAll());
    }();
    return palette;
}

}  // namespace kiv

#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kiv {

// Release notes reduced from their HTML to what the update window shows: a lead paragraph, labelled
// sections of items and a foot line, or one plain paragraph when the document has neither a lead nor
// a section. The notes come from the network: they are only ever shown as text.
//
// The mark-up convention: <p class="lead">, <div class="sec"> holding <p class="lbl"> and <li> items,
// and <p class="lbl last"> for the foot. The class must be the tag's first attribute.
struct UpdateNotes {
    struct Section {
        QString label;
        QStringList items;
        bool operator==(const Section&) const = default;
    };

    std::optional<QString> lead = std::nullopt;
    std::vector<Section> sections = {};
    std::optional<QString> foot = std::nullopt;
    std::optional<QString> plain = std::nullopt;  // only when there is no lead and no section; never empty

    bool operator==(const UpdateNotes&) const = default;

    // Never fails: any text gives a record.
    static UpdateNotes parse(const QString& html);
    // The first capture group of every match of the pattern (case-insensitive, "." matching line
    // breaks too), in order; empty when the pattern does not compile.
    static QStringList matches(const QString& pattern, const QString& text);
    // Plain text on one line: style and script elements and tags gone, a few entities decoded,
    // spaces, tabs and line feeds collapsed, space separators trimmed at both ends.
    static QString clean(const QString& html);
};

}  // namespace kiv

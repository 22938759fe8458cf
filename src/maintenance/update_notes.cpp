#include "maintenance/update_notes.h"

#include <QRegularExpression>

#include <array>
#include <utility>

namespace kiv {

namespace {

const auto bodyPattern = QStringLiteral("<body[^>]*>(.*)</body>");
const auto leadPattern = QStringLiteral(R"(<p class="lead"[^>]*>(.*?)</p>)");
const auto footPattern = QStringLiteral(R"(<p class="lbl last"[^>]*>(.*?)</p>)");
const auto sectionPattern = QStringLiteral(R"(<div class="sec"[^>]*>(.*?)</div>)");
const auto labelPattern = QStringLiteral(R"(<p class="lbl"[^>]*>(.*?)</p>)");
const auto itemPattern = QStringLiteral("<li[^>]*>(.*?)</li>");

// Style and script elements on one line. The class stands for "." without the dot-all option: any
// character but a line terminator (line feed, carriage return, NEL, line and paragraph separators),
// so an element whose content spans lines stays and loses only its tags in the next step.
const auto styleOrScriptPattern = QStringLiteral(
    "<style[^\\n\\r\\x{85}\\x{2028}\\x{2029}]*?</style>|<script[^\\n\\r\\x{85}\\x{2028}\\x{2029}]*?</script>");

// Decoded one after the other; the ampersand comes last so that "&amp;lt;" stays "&lt;".
const std::array<std::pair<QStringView, QStringView>, 11> entities{{
    {u"&nbsp;", u"\u00A0"},
    {u"&lt;", u"<"},
    {u"&gt;", u">"},
    {u"&quot;", u"\""},
    {u"&#39;", u"\u2019"},
    {u"&rsquo;", u"\u2019"},
    {u"&ldquo;", u"\u201C"},
    {u"&rdquo;", u"\u201D"},
    {u"&mdash;", u"\u2014"},
    {u"&hellip;", u"\u2026"},
    {u"&amp;", u"&"},
}};

// Space separators and the tab; line breaks are kept.
bool isTrimmedSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimSpaces(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmedSpace(text[start])) ++start;
    while (end > start && isTrimmedSpace(text[end - 1])) --end;
    return text.mid(start, end - start);
}

std::optional<QString> firstCleaned(const QString& pattern, const QString& text) {
    const QStringList found = UpdateNotes::matches(pattern, text);
    if (found.isEmpty()) return std::nullopt;
    return UpdateNotes::clean(found.first());
}

}  // namespace

QStringList UpdateNotes::matches(const QString& pattern, const QString& text) {
    const QRegularExpression expression(
        pattern, QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QStringList results;
    if (!expression.isValid()) return results;
    for (auto it = expression.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart(1) < 0) continue;
        results.append(match.captured(1));
    }
    return results;
}

QString UpdateNotes::clean(const QString& html) {
    QString text = html;
    text.replace(QRegularExpression(styleOrScriptPattern, QRegularExpression::CaseInsensitiveOption), QString());
    text.replace(QRegularExpression(QStringLiteral("<[^>]+>")), QStringLiteral(" "));
    for (const auto& [entity, replacement] : entities) text.replace(entity.toString(), replacement.toString());
    text.replace(QRegularExpression(QStringLiteral("[ \\n\\t]+")), QStringLiteral(" "));
    return trimSpaces(text);
}

UpdateNotes UpdateNotes::parse(const QString& html) {
    const QStringList bodies = matches(bodyPattern, html);
    const QString s = bodies.isEmpty() ? html : bodies.first();

    UpdateNotes notes;
    notes.lead = firstCleaned(leadPattern, s);
    notes.foot = firstCleaned(footPattern, s);
    for (const QString& section : matches(sectionPattern, s)) {
        const std::optional<QString> label = firstCleaned(labelPattern, section);
        if (!label) continue;
        Section kept{*label, {}};
        for (const QString& item : matches(itemPattern, section)) kept.items.append(clean(item));
        notes.sections.push_back(std::move(kept));
    }
    if (!notes.lead && notes.sections.empty()) {
        const QString whole = clean(s);
        if (!whole.isEmpty()) notes.plain = whole;
    }
    return notes;
}

}  // namespace kiv

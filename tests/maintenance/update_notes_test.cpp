/*
 * Pins down how release notes in HTML become plain values: cleaning a fragment, collecting pattern
 * matches, and parsing a document into lead, labelled sections, foot and a plain-text fallback.
 * Most tests walk a table of named cases, and the name is traced so that a failure points to its
 * row. The tables also fix the limits of this pattern-like reading of HTML, such as attribute
 * order and nested elements, so a change to a more complete parser would alter expected results
 * here.
 */
#include "maintenance/update_notes.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

struct CleanCase {
    const char* name;
    QString html;
    QString text;
};

// The order of the steps shows in the results. Tags go before entities are decoded, so "&lt;b&gt;"
// survives as a visible "<b>". Decoding does not run again on its own output: "&amp;lt;" becomes
// "&lt;" and stops there. Script and style elements vanish with their text only when they fit on
// one line; across a line break, or U+2028, just the tags go. In "\ra\r\nb\r" only the line feed
// turns into a space, and each carriage return stays.
const CleanCase cleanCases[] = {
    {"empty", "", ""},
    {"indented lines become one line", "  Faster\n\t   export  \n", "Faster export"},
    {"tags become spaces", "<b>Bold</b>text<br/>after", "Bold text after"},
    {"an angle bracket without a closing one stays", "1 < 2", "1 < 2"},
    {"ampersand", "Fish &amp; chips", "Fish & chips"},
    {"an escaped entity stays the entity's text", "&amp;lt; and &amp;amp;", "&lt; and &amp;"},
    {"entities are decoded after the tags are gone", "&lt;b&gt;kept&lt;/b&gt;", "<b>kept</b>"},
    {"quotes and dashes", "&#39;a&rsquo; &ldquo;b&rdquo; &mdash; c&hellip; &quot;d&quot;",
     "\u2019a\u2019 \u201Cb\u201D \u2014 c\u2026 \"d\""},
    {"other entities stay as written", "&copy; &#169; &AMP;", "&copy; &#169; &AMP;"},
    {"outer no-break spaces trimmed, inner kept", "&nbsp;one&nbsp;two&nbsp;", "one\u00A0two"},
    {"other space separators trimmed", "\u2003\u3000x\t", "x"},
    {"carriage returns are neither collapsed nor trimmed", "\ra\r\nb\r", "\ra\r b\r"},
    {"style on one line goes", "<style>p { color: red }</style>Text", "Text"},
    {"script in capitals goes", "<SCRIPT>alert(1)</SCRIPT>Hi", "Hi"},
    {"each element ends at its first end tag", "<script>a</script>b<script>c</script>", "b"},
    {"script over lines keeps its text", "<script>\nalert(1)\n</script>Hi", "alert(1) Hi"},
    {"script cut by a line separator keeps its text", "<script>a\u2028b</script>Hi", "a\u2028b Hi"},
};

TEST(UpdateNotes, Clean) {
    for (const auto& c : cleanCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateNotes::clean(c.html), c.text);
    }
}

struct MatchesCase {
    const char* name;
    QString pattern;
    QString text;
    QStringList results;
};

// Matching ignores case, as "<LI>" shows, and results hold the first group rather than the whole
// match. In "ba" the pattern "(a)|b" matches twice, but the match on "b" has no group, so the list
// has one entry and not an empty string as well.
const MatchesCase matchesCases[] = {
    {"every match in order", "<li>(.*?)</li>", "<li>a</li><LI>b</li>", {"a", "b"}},
    {"dot matches line breaks", "<p>(.*?)</p>", "<p>a\nb</p>", {"a\nb"}},
    {"a group that took no part is skipped", "(a)|b", "ba", {"a"}},
    {"a pattern that does not compile gives nothing", "(unclosed", "(unclosed", {}},
    {"no match", "<li>(.*?)</li>", "plain", {}},
};

TEST(UpdateNotes, Matches) {
    for (const auto& c : matchesCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateNotes::matches(c.pattern, c.text), c.results);
    }
}

using Section = UpdateNotes::Section;

// Expected notes name only the fields a case sets; the others keep their defaults, so each row
// also asserts that nothing else was found.
struct ParseCase {
    const char* name;
    QString html;
    UpdateNotes notes;
};

// The plain text is filled in only when there is neither a lead nor a labelled section; a foot
// alone does not suppress it. An empty lead still counts as one, so "Other words" is not kept. A
// section's content ends at the first closing div: with a nested div, "late" falls outside and
// "Fixed" has no items. A section whose only label paragraph is a foot has no label, so it is
// dropped and its words appear in the plain text, "Bye x".
const ParseCase parseCases[] = {
    {"empty document", "", {}},
    {"plain text", "  Smaller downloads,\n    fewer  crashes.  ", {.plain = "Smaller downloads, fewer crashes."}},
    {"lead with an ampersand", R"(<p class="lead">Fish &amp; chips</p>)", {.lead = "Fish & chips"}},
    {"lead with an escaped entity", R"(<p class="lead">&amp;nbsp; is text</p>)", {.lead = "&nbsp; is text"}},
    {"empty lead is a lead", R"(<p class="lead"></p><p>Other words</p>)", {.lead = ""}},
    {"tag and class in capitals", R"(<P CLASS="LEAD" id="x">Big</P>)", {.lead = "Big"}},
    {"class after another attribute is not found", R"(<p id="x" class="lead">Not a lead</p>)",
     {.plain = "Not a lead"}},
    {"section with a label and no items", R"(<div class="sec"><p class="lbl">New</p></div>)",
     {.sections = {Section{"New", {}}}}},
    {"section without a label is dropped", R"(<div class="sec"><ul><li>Orphan</li></ul></div>)",
     {.plain = "Orphan"}},
    {"only a foot also gives the plain text", R"(<p>Thanks for</p><p class="lbl last">listening</p>)",
     {.foot = "listening", .plain = "Thanks for listening"}},
    {"foot inside a section; a foot paragraph is no label",
     R"(<div class="sec"><p class="lbl last">Bye</p><li>x</li></div>)", {.foot = "Bye", .plain = "Bye x"}},
    {"a nested div ends the section",
     R"(<div class="sec"><p class="lbl">Fixed</p><div>inner</div><li>late</li></div>)",
     {.sections = {Section{"Fixed", {}}}}},
    {"first label counts, empty items are kept",
     R"(<div class="sec"><p class="lbl">One</p><p class="lbl">Two</p><li></li><li class="x">b</li></div>)",
     {.sections = {Section{"One", {"", "b"}}}}},
    {"only the body is read",
     "<html><head><title>Head</title></head><body>\n  Body &amp;\n  soul\n</body></html>",
     {.plain = "Body & soul"}},
};

TEST(UpdateNotes, Parse) {
    for (const auto& c : parseCases) {
        SCOPED_TRACE(c.name);
        const UpdateNotes notes = UpdateNotes::parse(c.html);
        // The fields are compared one at a time so that a failure names the one that differs; the
        // sections print just their count.
        EXPECT_EQ(notes.lead, c.notes.lead);
        EXPECT_EQ(notes.foot, c.notes.foot);
        EXPECT_EQ(notes.plain, c.notes.plain);
        EXPECT_TRUE(notes.sections == c.notes.sections) << notes.sections.size() << " sections";
    }
}

// Puts the rules together on a document with real line breaks and indentation. The break inside
// the lead becomes one space, the bold tags around "M4A" leave no stray space at the end, and the
// no-break space within "Loop playback" is kept.
TEST(UpdateNotes, ParsesAWholeDocument) {
    const QString html = R"(<!DOCTYPE html>
<html><head><style>body { margin: 0 }</style></head>
<body>
  <p class="lead">KIV 1.2 finds chords
    in half the time.</p>
  <div class="sec"><p class="lbl">New</p>
    <ul><li>Export to <b>M4A</b></li><li>Loop&nbsp;playback</li></ul></div>
  <div class="sec"><p class="lbl">Fixed</p><ul><li>Crash on &ldquo;Stop&rdquo;</li></ul></div>
  <p class="lbl last">Thanks to everyone who wrote in &mdash; keep it coming.</p>
</body></html>)";
    const UpdateNotes expected{
        "KIV 1.2 finds chords in half the time.",
        {Section{"New", {"Export to M4A", "Loop\u00A0playback"}}, Section{"Fixed", {"Crash on \u201CStop\u201D"}}},
        "Thanks to everyone who wrote in \u2014 keep it coming.",
        std::nullopt};
    EXPECT_TRUE(UpdateNotes::parse(html) == expected);
}

TEST(UpdateNotes, EqualityIsMemberWise) {
    const UpdateNotes a{"lead", {Section{"New", {"a"}}}, std::nullopt, std::nullopt};
    UpdateNotes b = a;
    EXPECT_TRUE(a == b);
    // The change reaches only the copy: the comparison would still hold if both objects shared the
    // list.
    b.sections[0].items.append("b");
    EXPECT_FALSE(a == b);
    b = a;
    // A foot that is present but empty differs from an absent one, which matters because parsing
    // can give either.
    b.foot = "";
    EXPECT_FALSE(a == b);
}

}  // namespace
}  // namespace kiv

/*
 * Redaction replaces private parts of a text with fixed marks: home folders, disk names, mail
 * addresses, clip titles, account names and the owners in device names. Each test builds one
 * Redaction from user names, titles and a home folder, then compares whole strings, so text that
 * must stay untouched is checked as strictly as text that must go.
 */
#include "diagnostics/redaction.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

struct Case {
    QString input;
    QString expected;
};

void expectAll(const Redaction& redaction, std::initializer_list<Case> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(redaction.apply(c.input), c.expected);
    }
}

TEST(Redaction, PathsAndAddresses) {
    const Redaction redaction({}, {}, "/home/anna");
    // Any folder directly under /Users or /home becomes "~", not just the given home, and the
    // whole folder name goes: annabel leaves no "bel" behind. Disk names may hold spaces and run
    // to the next slash. A path wins over a mail address inside it.
    expectAll(redaction, {
        {"/Users/anna/Library/Logs", "~/Library/Logs"},
        {"opened /Users/anna", "opened ~"},
        {"\"/Users/bob\":x", "\"~\":x"},
        {"/home/anna/Music/take.caf", "~/Music/take.caf"},
        {"/home/annabel/x", "~/x"},
        {"/home/anna", "~"},
        {"/Volumes/Backup Drive/Takes/a.caf", "/Volumes/‹disk›/Takes/a.caf"},
        {"/media/anna/USB STICK/a.wav", "/media/anna/‹disk›/a.wav"},
        {"/run/media/anna/Backup/a.wav", "/run/media/anna/‹disk›/a.wav"},
        {"mail ANNA.SMITH@EXAMPLE.COM now", "mail ‹email› now"},
        {"/Users/a@b.com/x", "~/x"},
        {"", ""},
    });
}

TEST(Redaction, RealHomeFolderOutsideHome) {
    const Redaction redaction({}, {}, "/root");
    // A home elsewhere is matched only as a whole path component, so /rootfs stays.
    expectAll(redaction, {
        {"/root/.local/share/KIV Audio Recorder/library.json", "~/.local/share/KIV Audio Recorder/library.json"},
        {"/rootfs/x", "/rootfs/x"},
        {"in /root", "in ~"},
    });
}

TEST(Redaction, TitlesLongestFirstExactCase) {
    const Redaction redaction({}, {"Loop", "Dub", "Loop Two"});
    // With "Loop" tried first, "Loop Two" would leave "‹clip› Two". The three-letter "Dub" stays,
    // as a title that short would hit ordinary words.
    expectAll(redaction, {
        {"Loop Two and Loop", "‹clip› and ‹clip›"},
        {"Dub mix", "Dub mix"},
        {"Looped", "Looped"},
        {"loop", "loop"},
        {"(Loop)", "(‹clip›)"},
    });
}

TEST(Redaction, TitlesWithMetacharacters) {
    // The title must count as literal text, though most of its signs mean something in a pattern.
    const Redaction redaction({}, {"a+b (live) $1\\"});
    EXPECT_EQ(redaction.apply("x a+b (live) $1\\ y"), "x ‹clip› y");
}

TEST(Redaction, UserNames) {
    const Redaction redaction(Redaction::accountNames("anna", "Anna Maria Li"), {});
    // Names match in any case but only as whole words. "Li" is too short to be replaced alone, yet
    // goes as part of the full name.
    expectAll(redaction, {
        {"ANNA and anna", "‹name› and ‹name›"},
        {"Annabel", "Annabel"},
        {"Li said", "Li said"},
        {"Anna Maria Li", "‹name›"},
        {"maria", "‹name›"},
    });
}

TEST(Redaction, PersonNamesBeforeDevices) {
    const Redaction redaction;
    expectAll(redaction, {
        {"Anna’s iPhone", "‹name›’s iPhone"},
        {"Jo-Ann's MacBook Pro", "‹name›'s MacBook Pro"},
        {"Tom’s iPad", "‹name›’s iPad"},
        {"Tom’s ipad", "Tom’s ipad"},
        {"What's New", "What's New"},
        {"Apple's Music", "Apple's Music"},
        {"Where's Mac", "Where's Mac"},
        {"Zoë’s AirPods", "‹name›’s AirPods"},
        {"ANNA's iPhone", "ANNA's iPhone"},
    });
}

TEST(Redaction, AccountNames) {
    // The full name keeps its double space, the parts are split without empty ones, and the
    // repeated "anna" appears once. "Anna" differs in case and stays separate.
    QStringList names = Redaction::accountNames("anna", "Anna  Maria anna");
    names.sort();
    EXPECT_EQ(names, (QStringList{"Anna", "Anna  Maria anna", "Maria", "anna"}));
    EXPECT_EQ(Redaction::accountNames("root", ""), QStringList{"root"});
}

}  // namespace
}  // namespace kiv

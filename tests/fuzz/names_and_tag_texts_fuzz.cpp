// Texts from outside that name things: a file's name and its key and tempo tag texts, and a title as
// it becomes an export file name. The input is a name; its first part (up to a NUL) is also a key tag.
#include "fuzz_support.h"
#include "library/clip_names.h"
#include "library/default_titles.h"
#include "library/import/file_labels.h"
#include "library/recording.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kiv;
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    const FileLabels labels = FileLabels::fromName(text);
    if (labels.bpm && (*labels.bpm < 40 || *labels.bpm > 300)) std::abort();
    if (labels.bpmGuess && (*labels.bpmGuess < 60 || *labels.bpmGuess > 200)) std::abort();
    const QString tag = text.section(QChar(0), 0, 0);
    (void)FileLabels::keyFromNote(tag, !tag.isEmpty() && tag.front().unicode() % 2);
    (void)defaultTitleNumber(text);
    (void)isOldDefaultTitle(text);

    Recording clip;
    clip.title = text;
    clip.key = FileLabels::keyFromTag(tag);
    clip.bpm = labels.bpm;
    const QString name = clip.exportBaseName();
    if (name.isEmpty() || name.startsWith(u'.') || name.contains(u'/') || name.contains(QChar(0))) std::abort();
    return 0;
}

/*
 * Checks how a clip is dragged out of the program as a rendered file. Each pointer movement asks
 * exportFileForDrag, which gives a path once the export exists and an empty string until then. A
 * long clip also opens a wait, which ends quietly if the button is still held and with a short
 * hint if it was released. The tests let the real render finish with settleUntil first and only
 * then move the timers on with advance, because the watcher can end a wait only after the file is
 * there.
 */
#include "export_fixture.h"

#include "library/export/export_cache.h"
#include "library/library_folders.h"
#include "platform/desktop/file_drag.h"

#include <QDir>
#include <QMimeData>
#include <QUrl>

#include <chrono>
#include <memory>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

using DragOut = ExportModelTest;

// The drag's data as a drop target reads it: the file must be there, outside the cache's reach.
void expectDroppableFile(const QString& file) {
    // The mime data belongs to the caller, so it is held here and freed at the end. A failed
    // ASSERT leaves only this helper, not the test that called it.
    const std::unique_ptr<QMimeData> data(FileDrag::mimeData(file));
    ASSERT_EQ(data->urls().size(), 1);
    const QString dropped = data->urls()[0].toLocalFile();
    EXPECT_EQ(dropped, file);
    // The slash added after the cleaned path keeps a sibling folder whose name merely starts the
    // same from passing.
    EXPECT_TRUE(dropped.startsWith(QDir::cleanPath(handedOutFolder()) + "/")) << dropped.toStdString();
    EXPECT_TRUE(probeWithFfmpeg(dropped));
}

TEST_F(DragOut, AReadyExportIsHandedOutOnTheFirstMovement) {
    const Recording clip = sineClip("Ready", 2);
    auto model = makeExportModel({clip});
    // Rendered in advance, so the very first ask already finds the export.
    ASSERT_TRUE(model->clipExport().exports().renderNow(clip, model->exportFormat()).size() > 0);
    const QString file = model->clipExport().exportFileForDrag(clip.id.toString());
    ASSERT_FALSE(file.isEmpty());
    expectDroppableFile(file);
    EXPECT_FALSE(model->clipExport().waiting());
}

TEST_F(DragOut, AShortClipIsRenderedWithoutAWaitAndGivenOnTheNextMovement) {
    // 19 s in this format opens no wait, while the 21 s clips below do in the model's default
    // format.
    const Recording clip = sineClip("Short", 19);
    auto model = makeExportModel({clip});
    model->setExportFormat(ExportFormat::aiff);
    QString file = model->clipExport().exportFileForDrag(clip.id.toString());
    EXPECT_FALSE(model->clipExport().waiting());
    ASSERT_TRUE(settleUntil([&] {
        // Asks again as further movements would; the first ask started the render, and a later one
        // collects the file.
        file = model->clipExport().exportFileForDrag(clip.id.toString());
        return !file.isEmpty();
    }));
    expectDroppableFile(file);
    EXPECT_FALSE(model->clipExport().exportWait());
    EXPECT_FALSE(model->clipExport().dragReadyShown());
}

TEST_F(DragOut, ALongClipWaitsWhileHeldAndGivesTheFileOnceRendered) {
    const Recording clip = sineClip("Long", 21);
    auto model = makeExportModel({clip});
    // Whether the button is down when the render ends decides between a silent finish and the
    // hint.
    buttonDown = true;
    EXPECT_TRUE(model->clipExport().exportFileForDrag(clip.id.toString()).isEmpty());
    ASSERT_TRUE(model->clipExport().waiting());
    // The token identifies one wait. If a second movement opened a new wait, the token would
    // change.
    const QUuid token = model->clipExport().waiting()->token;
    EXPECT_TRUE(model->clipExport().exportFileForDrag(clip.id.toString()).isEmpty());
    EXPECT_EQ(model->clipExport().waiting()->token, token);  // a repeated ask keeps its wait
    const auto key = ExportCache::Key::make(clip, model->exportFormat());
    ASSERT_TRUE(settleUntil([&] { return model->clipExport().exports().hasFile(key); }));
    advance(300ms);  // the watcher finds the render done
    EXPECT_FALSE(model->clipExport().waiting());
    EXPECT_FALSE(model->clipExport().dragReadyShown());  // the button is held: the next movement starts the drag
    const QString file = model->clipExport().exportFileForDrag(clip.id.toString());
    ASSERT_FALSE(file.isEmpty());
    expectDroppableFile(file);
}

TEST_F(DragOut, ReleasedBeforeTheRenderEndsShowsTheHintForTwoAndAHalfSeconds) {
    const Recording clip = sineClip("Released", 21);
    auto model = makeExportModel({clip});
    buttonDown = false;
    model->clipExport().exportFileForDrag(clip.id.toString());
    const auto key = ExportCache::Key::make(clip, model->exportFormat());
    ASSERT_TRUE(settleUntil([&] { return model->clipExport().exports().hasFile(key); }));
    advance(300ms);
    EXPECT_TRUE(model->clipExport().dragReadyShown());
    // With a hint of 2.5 s, these exact bounds hold only if it appeared at the very end of the 300
    // ms above, so they depend on the watcher's timing too.
    advance(2499ms);
    EXPECT_TRUE(model->clipExport().dragReadyShown());
    advance(1ms);
    EXPECT_FALSE(model->clipExport().dragReadyShown());
    EXPECT_FALSE(model->clipExport().exportFileForDrag(clip.id.toString()).isEmpty());  // the next drag gets it at once
}

TEST_F(DragOut, ANewHintKeepsItsFullTime) {
    auto model = makeExportModel({});
    // Shows the hint directly, with a fresh token and no render behind it. The first hint would
    // end at 2.5 s; the second starts at 2 s, must still be up at 2.7 s and ends at 4.5 s.
    model->clipExport().finishDragWait(QUuid::createUuid(), true);
    advance(2s);
    model->clipExport().finishDragWait(QUuid::createUuid(), true);
    advance(700ms);  // past the first hint's end: its timer must not clear the new one
    EXPECT_TRUE(model->clipExport().dragReadyShown());
    advance(1800ms);
    EXPECT_FALSE(model->clipExport().dragReadyShown());
}

TEST_F(DragOut, ANewExportWaitHidesTheHintAtOnce) {
    const Recording clip = sineClip("Hint", 21);
    // The copy below needs a clip that still has to be rendered; the export of the dragged clip is
    // ready by then and would cause no wait.
    const Recording other = sineClip("Other", 21);
    auto model = makeExportModel({other, clip});
    model->clipExport().exportFileForDrag(clip.id.toString());
    const auto key = ExportCache::Key::make(clip, model->exportFormat());
    ASSERT_TRUE(settleUntil([&] { return model->clipExport().exports().hasFile(key); }));
    advance(300ms);
    ASSERT_TRUE(model->clipExport().dragReadyShown());
    model->clipExport().copyClip();  // a long copy of the selected clip begins a wait
    EXPECT_FALSE(model->clipExport().dragReadyShown());
    // Lets the copy's render end before the model and its folders go away.
    settleUntil([&] { return model->clipExport().exportsUnderWay() == 0; });
}

TEST_F(DragOut, AStartedDragIsAnnouncedAndCountedByItsFormat) {
    auto model = makeExportModel({});
    QStringList announced;
    QObject::connect(model.get(), &AppModel::announcement, [&](const QString& text) { announced.append(text); });
    model->clipExport().dragStarted("Song (A minor, 120 BPM).m4a");
    model->clipExport().dragStarted("No extension");
    EXPECT_EQ(announced, QStringList(2, "Drop it into your DAW, Finder or any app"));
    const auto events = usageEvents("clip_dragged");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(*events[0].fields.at("format").word(), "m4a");
    // The format is read from the file name's extension, and a name without one is counted as wav.
    EXPECT_EQ(*events[1].fields.at("format").word(), "wav");
}

}  // namespace
}  // namespace kiv::test

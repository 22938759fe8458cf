#pragma once

#include "analysis/live_key.h"
#include "analysis/live_tempo.h"
#include "audio/input_pair.h"
#include "diagnostics/usage/usage_how.h"
#include "library/recording.h"
#include "library/source_choice.h"
#include "app/popup_kind.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <variant>

namespace kiv {

// The plain values the application model holds. AppModel names each of them as a nested type
// (AppModel::Take, AppModel::Change, ...); they live here so that a file using one of them does not
// need the whole model.

// The take being recorded; changed in place while it runs.
struct AppTake {
    QUuid id;
    UsageHow how = UsageHow::window;
    QDateTime startedAt;
    SourceChoice source;
    bool micUsed = false;
    std::optional<QString> micDeviceName;
    bool inputOnly = false;
    std::optional<InputPair> inputPair;
    double accumulated = 0;              // seconds recorded before the last pause
    std::optional<QDateTime> resumedAt;  // when the clock last started; none while paused
    bool frozen = false;
    bool audioStarted = false;
    LiveTempo live;
    LiveKey liveKey;
    std::optional<double> tempoFoundAt;
    std::optional<QString> songTitle;
    bool withSong = false;

    bool operator==(const AppTake&) const = default;

    bool isPaused() const { return !resumedAt && !frozen; }
};

// What is being renamed: nothing, the title in one clip's row, or the player pane's title.
struct Editing {
    enum class Kind { none, row, title };
    Kind kind = Kind::none;
    QUuid row;  // the clip of a row rename

    static Editing none() { return {}; }
    static Editing ofRow(const QUuid& id) { return {Kind::row, id}; }
    static Editing title() { return {Kind::title, {}}; }
    bool isNone() const { return kind == Kind::none; }
    bool operator==(const Editing&) const = default;
};

// The toast that offers Ctrl+Z after an edit. Every toast has a new id, so a new one is always a change.
struct UndoToast {
    QUuid id;
    QString title;
    QString detail;
    bool operator==(const UndoToast&) const = default;
};

// An export the user is waiting for (the progress overlay).
struct ExportWait {
    enum class Kind { copying, saving, preparing, drag };
    Kind kind = Kind::preparing;
    QUuid id;
    QString title;
    double fraction = 0;
    std::optional<QDateTime> finishedAt;
    bool operator==(const ExportWait&) const = default;

    // "42%": the floor of the fraction in percent (clip_export.cpp).
    QString percentText() const;
};

// One undoable edit. Records hold copies of clips, not references.
struct Change {
    struct Update {
        Recording before;
        Recording after;
        QString action;  // the name in the Undo and Redo menu items
        bool operator==(const Update&) const = default;
    };
    struct Delete {
        Recording recording;
        int index = 0;  // where it stood in the library
        bool operator==(const Delete&) const = default;
    };
    struct Add {
        Recording recording;
        int index = 0;  // where it was inserted
        QUuid take;     // the clip it was made from
        bool operator==(const Add&) const = default;
    };
    std::variant<Update, Delete, Add> value;
    bool operator==(const Change&) const = default;

    const Recording& recording() const;  // the clip the record is about (after, for an update)
    QString actionName() const;           // the action of an update, "Delete", "New Clip"
};

enum class UndoDirection { undo, redo };

// The state of playback as last reported.
struct PlaybackState {
    bool isPlaying = false;
    std::optional<int> chord;  // the single chord that plays
    std::optional<double> end; // seconds into the kept region where the play stops
    bool isActive = false;     // playing, a chord set, or a position other than 0
    bool operator==(const PlaybackState&) const = default;
};

// What the player reports and what currentPlayback gives back. Every stop writes idle().
struct PlaybackReport {
    bool isPlaying = false;
    double position = 0;  // seconds from the start of the kept region
    std::optional<int> chord;
    std::optional<double> end;
    static PlaybackReport idle() { return {}; }
    bool operator==(const PlaybackReport&) const = default;
};

// An entry of the clip popup.
struct ClipMenuItem {
    enum class Kind { crop, newClip, loop, restore };
    Kind kind = Kind::loop;
    QString detail;  // the kept range of crop and newClip
    bool operator==(const ClipMenuItem&) const = default;
};

// Why a clip whose peaks are all zero is silent.
struct SilentTakeNote {
    enum class Kind { silentInput, noAccess, silent, silentFile };
    Kind kind = Kind::silent;
    QString sourceName;  // of silentInput
    bool operator==(const SilentTakeNote&) const = default;
};

// A short note shown as a toast card: dropped files that could not be read, or a drop of more than 50.
struct ToastNote {
    struct FilesFailed {
        QStringList names;
        bool operator==(const FilesFailed&) const = default;
    };
    struct FirstFifty {
        int of = 0;  // audio files the drop held
        bool operator==(const FirstFifty&) const = default;
    };
    std::variant<FilesFailed, FirstFifty> value;
    bool operator==(const ToastNote&) const = default;
};

// What the drop overlay shows while files are held over the window: the number of audio files, when known.
struct FileDropHold {
    std::optional<int> count;
    bool operator==(const FileDropHold&) const = default;

    // The overlay's wording (app_model_import.cpp).
    QString text() const;
};

// One drop of files in the running import: how many audio files it held and which could not be read.
struct DropReport {
    int total = 0;
    QStringList unreadable;
    bool operator==(const DropReport&) const = default;
};

}  // namespace kiv

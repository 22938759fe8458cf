#pragma once

#include "app/app_model.h"
#include "library/recording.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <utility>

namespace kiv {



// The rows of the clip list: the model's filtered clips, in list order. When the model's list changes,
// the difference is told to the view as removals, moves and insertions followed by changes of the rows
// whose shown texts changed, never as a reset, so the view keeps its selection, scroll position and row
// state. Rows keep only what they show: a keystroke in the search copies no chords or peaks.
class ClipListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kiv::AppModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The clips in the library, whatever the search (views read this rather than the model's whole list).
    Q_PROPERTY(int libraryCount READ libraryCount NOTIFY libraryCountChanged)

public:
    enum Role {
        ClipIDRole = Qt::UserRole + 1,
        TitleRole,
        KeyTextRole,
        AnalyzedRole,
        LengthTextRole,
        AccessibleTextRole,
    };

    explicit ClipListModel(QObject* parent = nullptr);

    AppModel* model() const { return model_; }
    void setModel(AppModel* model);
    int count() const { return int(rows_.size()); }
    int libraryCount() const { return libraryCount_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row of the clip with that id (its text form), or -1.
    Q_INVOKABLE int rowOf(const QString& clipID) const;

    // The row's actions that the model takes with a clip's id (rows hold its text form).
    Q_INVOKABLE void beginRename(const QString& clipID);
    // Ends the renaming without a change: the edited text is dropped.
    Q_INVOKABLE void cancelRename();

    // What a row says: the key column, the kept length and the composed accessibility label.
    static QString keyText(const Recording& clip);
    static QString lengthText(const Recording& clip);
    static QString accessibleText(const Recording& clip, const QDateTime& now);

Q_SIGNALS:
    void modelChanged();
    void countChanged();
    void libraryCountChanged();

private:
    // What a row shows of its clip.
    struct Row {
        QUuid id;
        QString title;
        std::optional<QString> key;
        std::optional<QString> keyAlt;
        bool analyzed = false;
        QDateTime createdAt;
        double keptSeconds = 0;

        Row() = default;
        // Copies straight into the new row: filling thousands of rows assigns over no blank ones.
        explicit Row(const Recording& clip);

        // Takes what the row shows from `clip`.
        void show(const Recording& clip);
        QString keyText() const;
        QString accessibleText(const QDateTime& now) const;
        bool shows(const Recording& clip) const;
    };

    // The rows between the unchanged top and bottom: [top, rowsEnd) of the rows stand where
    // [top, clipsEnd) of the clips are wanted.
    struct Span {
        qsizetype top = 0;
        qsizetype rowsEnd = 0;
        qsizetype clipsEnd = 0;
    };

    void syncToModel();
    // Brings the rows to `clips`, telling the view each structural change and then the changed rows.
    void sync(const FilteredClips& clips);
    Span changedSpan(const FilteredClips& clips) const;
    // How many removals, insertions and moves the span would be told as, counted no further than one
    // past maxStructuralChanges.
    qsizetype structuralChanges(const FilteredClips& clips, const Span& span, const QSet<QUuid>& wanted,
                                const QSet<QUuid>& present) const;
    // Into an empty list, the clips go in at once.
    void fill(const FilteredClips& clips);
    // Replaces the rows of the span; returns the span of rows made anew.
    std::pair<qsizetype, qsizetype> replaceSpan(const FilteredClips& clips, const Span& span);
    void removeMissing(const Span& span, const QSet<QUuid>& wanted);
    void insertAndMove(const FilteredClips& clips, const Span& span, const QSet<QUuid>& present);
    void tellChangedRows(const FilteredClips& clips, std::pair<qsizetype, qsizetype> fresh);
    static constexpr qsizetype maxStructuralChanges = 32;

    QPointer<AppModel> model_;
    QList<Row> rows_;
    void updateLibraryCount();

    QMetaObject::Connection connection_;
    QMetaObject::Connection libraryConnection_;
    int libraryCount_ = 0;
};

}  // namespace kiv

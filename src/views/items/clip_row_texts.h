#pragma once

#include "views/models/clip_list_model.h"

#include <QColor>
#include <QPointer>
#include <QUuid>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QVariantAnimation;

namespace kiv {

class ClipRowCell;

// The texts of one row of the clip list (number, title, key and kept length) drawn as one picture over
// the row's straight middle, each placed as a one-line Text in its line box would be, the title
// thickened by a copy 0.15 points to its right. Rows are made and filled anew as the list scrolls: the
// row hands over its rows and index and this item reads its texts and state and works out the
// columns, colours and fonts itself, so a row costs no binding per text, colour or column, no script
// string per text, and one node instead of one per text.
// Each text also stands as a child item named for it (number, title, key, length) with its `text`
// and geometry, for whoever looks for the row's parts.
class ClipRowTexts : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The list's rows and the row's index in them: the texts are read from the rows, and the row's
    // state from their model. A row leaving the list (index -1) keeps what it showed, so its texts are
    // not drawn again on its way out.
    Q_PROPERTY(kiv::ClipListModel* rows READ rows WRITE setRows NOTIFY rowsChanged)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY textsChanged)
    // The clip's id in its text form, and what assistive technology reads for the row.
    Q_PROPERTY(QString clipID READ clipID NOTIFY textsChanged)
    Q_PROPERTY(QString accessibleText READ accessibleText NOTIFY textsChanged)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString keyText READ keyText NOTIFY textsChanged)
    // Whether the clip is analysed: the key column shows only then.
    Q_PROPERTY(bool analyzed READ analyzed NOTIFY textsChanged)
    Q_PROPERTY(QString lengthText READ lengthText NOTIFY textsChanged)
    Q_PROPERTY(bool selected READ selected NOTIFY selectedChanged)
    Q_PROPERTY(bool recordingNow READ recordingNow NOTIFY recordingNowChanged)
    // Whether the clip is renamed in place now: its title is not drawn then.
    Q_PROPERTY(bool renaming READ renaming NOTIFY renamingChanged)
    // Whether the clip is being analysed now.
    Q_PROPERTY(bool listening READ listening NOTIFY listeningChanged)
    // The pointer is over the row; shown as such unless a take is recorded. Cleared when one starts.
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool hoverShown READ hoverShown NOTIFY hoveredChanged)
    // The row's ground: raised while selected, the field's colour while hovered, none otherwise; a
    // change fades over the theme's hover animation when `animated`.
    Q_PROPERTY(QColor fill READ fill NOTIFY fillChanged)
    // The picture is clear (while the red bar lands); otherwise it is filled with the row's ground over
    // the list's card, so the glyphs blend as they would straight onto the row.
    Q_PROPERTY(bool clear READ clear WRITE setClear NOTIFY clearChanged)
    // The texts in the colours for red, while the row lands.
    Q_PROPERTY(bool redText READ redText WRITE setRedText NOTIFY styleChanged)
    // The title's colour, and the number's, key's and length's. When a take starts or stops they ease
    // to their new colours over 0.12 s, row n starting (n − 1) × 0.01 s after the first (the thirteenth
    // and those below together), when `animated`.
    Q_PROPERTY(QColor primary READ primary NOTIFY styleChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY styleChanged)
    // The title stands 3 points to the right while the row is hovered and not selected, moving there
    // and back over 180 ms; when not `animated` it stays put.
    Q_PROPERTY(bool animated READ animated WRITE setAnimated NOTIFY animatedChanged)
    Q_PROPERTY(qreal titleShift READ titleShift NOTIFY placesChanged)
    // The columns in the item's coordinates, for the parts laid over them.
    Q_PROPERTY(qreal titleColumnLeft READ titleColumnLeft CONSTANT)
    Q_PROPERTY(qreal titleColumnRightMargin READ titleColumnRightMargin CONSTANT)
    Q_PROPERTY(qreal keyColumnFromRight READ keyColumnFromRight CONSTANT)

public:
    explicit ClipRowTexts(QQuickItem* parent = nullptr);
    ~ClipRowTexts() override;

    void paint(QPainter* painter) override;

    ClipListModel* rows() const { return rows_; }
    int index() const { return index_; }
    const QString& clipID() const { return clipID_; }
    const QString& accessibleText() const { return accessibleText_; }
    QString title() const { return renaming_ ? QString() : title_; }
    const QString& keyText() const { return keyText_; }
    bool analyzed() const { return analyzed_; }
    const QString& lengthText() const { return lengthText_; }
    bool selected() const { return selected_; }
    bool recordingNow() const { return recordingNow_; }
    bool renaming() const { return renaming_; }
    bool listening() const { return listening_; }
    bool hovered() const { return hovered_; }
    bool hoverShown() const { return hovered_ && !recordingNow_; }
    bool redText() const { return redText_; }
    const QColor& fill() const { return fill_; }
    bool clear() const { return clear_; }
    bool animated() const { return animated_; }
    qreal titleShift() const { return titleShift_; }
    static qreal titleColumnLeft();
    static qreal titleColumnRightMargin();
    static qreal keyColumnFromRight();
    QColor primary() const;
    QColor secondary() const;
    // How far the recolour has come, 0 … 1 (1 when none runs).
    qreal recolourProgress() const { return recolourProgress_; }

    void setRows(ClipListModel* rows);
    void setIndex(int index);
    void setHovered(bool hovered);
    void setRedText(bool red);
    void setClear(bool clear);
    void setAnimated(bool animated);

Q_SIGNALS:
    void rowsChanged();
    void textsChanged();
    void selectedChanged();
    void recordingNowChanged();
    void renamingChanged();
    void listeningChanged();
    void hoveredChanged();
    void styleChanged();
    void fillChanged();
    void clearChanged();
    void animatedChanged();
    void placesChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

    // Reads the row's texts from the rows: a reused row may be given the index it had, for another clip.
    Q_INVOKABLE void readTexts();

private:
    // Works out the selection, recording, renaming and listening from the model.
    void readState();
    void nudgeTitle();
    // Brings the ground to what the row's state asks for.
    void fadeFill();
    void setFill(const QColor& fill);
    void setTitleShift(qreal shift);
    // The colours the row's state asks for, before any recolour.
    QColor statePrimary() const;
    QColor stateSecondary() const;
    void recolourFrom(const QColor& primary, const QColor& secondary);
    // The cells' geometry, from the item's width and the title's shift.
    void placeCells();

    QPointer<ClipListModel> rows_;
    QPointer<AppModel> model_;
    std::vector<QMetaObject::Connection> connections_;
    int index_ = -1;
    QUuid id_;
    QString clipID_;
    QString accessibleText_;
    QString title_;
    QString keyText_;
    bool analyzed_ = false;
    QString lengthText_;
    bool selected_ = false;
    bool recordingNow_ = false;
    bool renaming_ = false;
    bool listening_ = false;
    bool hovered_ = false;
    bool redText_ = false;
    bool animated_ = false;
    bool nudged_ = false;
    bool complete_ = false;
    bool clear_ = false;
    QColor fill_ = Qt::transparent;
    qreal titleShift_ = 0;
    // Made on the first animated nudge: most rows scroll by without one.
    QVariantAnimation* nudge_ = nullptr;
    QVariantAnimation* fade_ = nullptr;
    QVariantAnimation* recolour_ = nullptr;
    QColor recolourPrimary_;
    QColor recolourSecondary_;
    qreal recolourProgress_ = 1;
    ClipRowCell* numberCell_;
    ClipRowCell* titleCell_;
    ClipRowCell* keyCell_;
    ClipRowCell* lengthCell_;
};

}  // namespace kiv

#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class QVariantAnimation;

namespace kiv {

class ClipRowCell;

// The texts of one row of the clip list (number, title, key and kept length) drawn as one picture over
// the row's straight middle, each placed as a one-line Text in its line box would be, the title
// thickened by a copy 0.15 points to its right. Rows are made and filled anew as the list scrolls: the
// row hands over its plain state and this item works out the columns, colours and fonts itself, so a
// row costs no binding per text, colour or column, and one node instead of one per text.
// Each text also stands as a child item named for it (number, title, key, length) with its `text`
// and geometry, for whoever looks for the row's parts.
class ClipRowTexts : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The row's index in the list; a row leaving the list (index -1) keeps its last number, so its texts
    // are not drawn again on its way out.
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY textsChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY textsChanged)
    // The key column shows only for analysed clips.
    Q_PROPERTY(QString keyText READ keyText WRITE setKeyText NOTIFY textsChanged)
    Q_PROPERTY(bool analyzed READ analyzed WRITE setAnalyzed NOTIFY textsChanged)
    Q_PROPERTY(QString lengthText READ lengthText WRITE setLengthText NOTIFY textsChanged)
    // What the colours follow.
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY styleChanged)
    Q_PROPERTY(bool hoverShown READ hoverShown WRITE setHoverShown NOTIFY styleChanged)
    Q_PROPERTY(bool recordingNow READ recordingNow WRITE setRecordingNow NOTIFY styleChanged)
    Q_PROPERTY(bool redText READ redText WRITE setRedText NOTIFY styleChanged)
    // The title's colour, and the number's, key's and length's.
    Q_PROPERTY(QColor primary READ primary NOTIFY styleChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY styleChanged)
    // The title stands 3 points to the right while nudged, moving there and back over 180 ms when
    // `animated`, at once otherwise.
    Q_PROPERTY(bool nudged READ nudged WRITE setNudged NOTIFY nudgedChanged)
    Q_PROPERTY(bool animated MEMBER animated_ NOTIFY animatedChanged)
    Q_PROPERTY(qreal titleShift READ titleShift NOTIFY placesChanged)

public:
    explicit ClipRowTexts(QQuickItem* parent = nullptr);
    ~ClipRowTexts() override;

    void paint(QPainter* painter) override;

    int index() const { return index_; }
    const QString& title() const { return title_; }
    const QString& keyText() const { return keyText_; }
    bool analyzed() const { return analyzed_; }
    const QString& lengthText() const { return lengthText_; }
    bool selected() const { return selected_; }
    bool hoverShown() const { return hoverShown_; }
    bool recordingNow() const { return recordingNow_; }
    bool redText() const { return redText_; }
    bool nudged() const { return nudged_; }
    qreal titleShift() const { return titleShift_; }
    QColor primary() const;
    QColor secondary() const;

    void setIndex(int index);
    void setTitle(const QString& text);
    void setKeyText(const QString& text);
    void setAnalyzed(bool analyzed);
    void setLengthText(const QString& text);
    void setSelected(bool selected) { changeStyle(selected_, selected); }
    void setHoverShown(bool shown) { changeStyle(hoverShown_, shown); }
    void setRecordingNow(bool recording) { changeStyle(recordingNow_, recording); }
    void setRedText(bool red) { changeStyle(redText_, red); }
    void setNudged(bool nudged);

Q_SIGNALS:
    void textsChanged();
    void styleChanged();
    void nudgedChanged();
    void animatedChanged();
    void placesChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void changeStyle(bool& member, bool value);
    void setTitleShift(qreal shift);
    // The cells' geometry, from the item's width and the title's shift.
    void placeCells();

    int index_ = -1;
    QString title_;
    QString keyText_;
    bool analyzed_ = false;
    QString lengthText_;
    bool selected_ = false;
    bool hoverShown_ = false;
    bool recordingNow_ = false;
    bool redText_ = false;
    bool nudged_ = false;
    bool animated_ = false;
    qreal titleShift_ = 0;
    // Made on the first animated nudge: most rows scroll by without one.
    QVariantAnimation* nudge_ = nullptr;
    ClipRowCell* numberCell_;
    ClipRowCell* titleCell_;
    ClipRowCell* keyCell_;
    ClipRowCell* lengthCell_;
};

}  // namespace kiv

#pragma once

#include "views/text_line_box.h"

#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// The texts of one row of the clip list (number, title, key and kept length) drawn as one picture, each
// placed as a one-line Text in its line box would be, the boxes centred in the item's height, the title
// thickened by a copy 0.15 points to its right. Rows are filled anew for every page scrolled: one picture per row spares the renderer a node,
// a clip and a layout pass for each text, and the title's copy costs no node of its own.
class ClipRowTexts : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString number MEMBER number_ WRITE setNumber NOTIFY textsChanged)
    Q_PROPERTY(QString title MEMBER title_ WRITE setTitle NOTIFY textsChanged)
    Q_PROPERTY(QString keyText MEMBER keyText_ WRITE setKeyText NOTIFY textsChanged)
    Q_PROPERTY(QString lengthText MEMBER lengthText_ WRITE setLengthText NOTIFY textsChanged)
    // The number, key and length in `font` and `box`; the title in `titleFont` and `titleBox`.
    Q_PROPERTY(QFont font MEMBER font_ WRITE setFont NOTIFY styleChanged)
    Q_PROPERTY(QFont titleFont MEMBER titleFont_ WRITE setTitleFont NOTIFY styleChanged)
    Q_PROPERTY(kiv::TextLineBox box MEMBER box_ WRITE setBox NOTIFY styleChanged)
    Q_PROPERTY(kiv::TextLineBox titleBox MEMBER titleBox_ WRITE setTitleBox NOTIFY styleChanged)
    // The title's colour, and the number's, key's and length's.
    Q_PROPERTY(QColor primary MEMBER primary_ WRITE setPrimary NOTIFY styleChanged)
    Q_PROPERTY(QColor secondary MEMBER secondary_ WRITE setSecondary NOTIFY styleChanged)
    // Where each text's line box starts; the title elides past `titleWidth`, the length is right-aligned
    // in `lengthWidth`.
    Q_PROPERTY(qreal numberX MEMBER numberX_ WRITE setNumberX NOTIFY placesChanged)
    Q_PROPERTY(qreal titleX MEMBER titleX_ WRITE setTitleX NOTIFY placesChanged)
    Q_PROPERTY(qreal titleWidth MEMBER titleWidth_ WRITE setTitleWidth NOTIFY placesChanged)
    Q_PROPERTY(qreal keyX MEMBER keyX_ WRITE setKeyX NOTIFY placesChanged)
    Q_PROPERTY(qreal lengthX MEMBER lengthX_ WRITE setLengthX NOTIFY placesChanged)
    Q_PROPERTY(qreal lengthWidth MEMBER lengthWidth_ WRITE setLengthWidth NOTIFY placesChanged)

public:
    explicit ClipRowTexts(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

    void setNumber(const QString& text) { change(number_, text, &ClipRowTexts::textsChanged); }
    void setTitle(const QString& text) { change(title_, text, &ClipRowTexts::textsChanged); }
    void setKeyText(const QString& text) { change(keyText_, text, &ClipRowTexts::textsChanged); }
    void setLengthText(const QString& text) { change(lengthText_, text, &ClipRowTexts::textsChanged); }
    void setFont(const QFont& font) { change(font_, font, &ClipRowTexts::styleChanged); }
    void setTitleFont(const QFont& font) { change(titleFont_, font, &ClipRowTexts::styleChanged); }
    void setBox(const TextLineBox& box) { change(box_, box, &ClipRowTexts::styleChanged); }
    void setTitleBox(const TextLineBox& box) { change(titleBox_, box, &ClipRowTexts::styleChanged); }
    void setPrimary(const QColor& colour) { change(primary_, colour, &ClipRowTexts::styleChanged); }
    void setSecondary(const QColor& colour) { change(secondary_, colour, &ClipRowTexts::styleChanged); }
    void setNumberX(qreal x) { change(numberX_, x, &ClipRowTexts::placesChanged); }
    void setTitleX(qreal x) { change(titleX_, x, &ClipRowTexts::placesChanged); }
    void setTitleWidth(qreal width) { change(titleWidth_, width, &ClipRowTexts::placesChanged); }
    void setKeyX(qreal x) { change(keyX_, x, &ClipRowTexts::placesChanged); }
    void setLengthX(qreal x) { change(lengthX_, x, &ClipRowTexts::placesChanged); }
    void setLengthWidth(qreal width) { change(lengthWidth_, width, &ClipRowTexts::placesChanged); }

Q_SIGNALS:
    void textsChanged();
    void styleChanged();
    void placesChanged();

private:
    template <typename T>
    void change(T& member, const T& value, void (ClipRowTexts::*signal)()) {
        if (member == value) return;
        member = value;
        update();
        Q_EMIT(this->*signal)();
    }

    QString number_;
    QString title_;
    QString keyText_;
    QString lengthText_;
    QFont font_;
    QFont titleFont_;
    TextLineBox box_;
    TextLineBox titleBox_;
    QColor primary_;
    QColor secondary_;
    qreal numberX_ = 0;
    qreal titleX_ = 0;
    qreal titleWidth_ = 0;
    qreal keyX_ = 0;
    qreal lengthX_ = 0;
    qreal lengthWidth_ = 0;
};

}  // namespace kiv

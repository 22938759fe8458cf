#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kiv {

// The band that joins two ticket cards: card colour with a half-round notch cut into each end, and,
// with `tear`, a row of perforation dots between the notches. 26 points high.
class TicketNeck : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool tear READ tear WRITE setTear NOTIFY tearChanged)

public:
    static constexpr qreal bandHeight = 26;

    explicit TicketNeck(QQuickItem* parent = nullptr);

    bool tear() const { return tear_; }
    void setTear(bool tear);
    void paint(QPainter* painter) override;

    // Where the perforation dots of a band `width` wide start, 10 points apart.
    static QList<qreal> dotPositions(qreal width);

Q_SIGNALS:
    void tearChanged();

private:
    bool tear_ = false;
};

}  // namespace kiv

#pragma once

#include <QQuickItem>
#include <QString>

namespace kiv {

// Where one text of a clip row stands and what it reads. It draws nothing (the row's texts are drawn
// as one picture) and makes no accessibility object: assistive technology reads the row's label.
class ClipRowCell : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    ClipRowCell(const QString& name, QQuickItem* parent);

    const QString& text() const { return text_; }
    void setText(const QString& text);

Q_SIGNALS:
    void textChanged();

private:
    QString text_;
};

}  // namespace kiv

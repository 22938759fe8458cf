#pragma once

#include "animation_clock.h"

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QString>

#include <memory>
#include <utility>

namespace kiv::test {

// One offscreen window for a view test: loads a piece of QML that imports Kiv.Views, grabs the window
// (and keeps the grab in the build folder under the given name), reads colours at points. Animations
// run on the test's clock while the harness lives.
class ViewHarness {
public:
    explicit ViewHarness(QSize size = {400, 200}, QColor background = QColor());
    ~ViewHarness();

    // Loads `qml` (a whole QML document) as the window's content; fails the test on errors.
    QQuickItem* load(const QByteArray& qml);
    QQuickView& view() { return view_; }
    AnimationClock& clock() { return *clock_; }
    template <typename T = QQuickItem>
    T* find(const char* objectName) const { return root_ ? root_->findChild<T*>(objectName) : nullptr; }

    QImage grab(const QString& name);
    // Keeps the grabs of one control's states side by side in one picture, each cropped to `area`.
    static void saveSheet(const QString& name, const QList<std::pair<QString, QImage>>& grabs, QRect area);
    static QColor pixel(const QImage& image, QPointF point);

    void hover(QPointF point);
    void press(QPointF point);
    void release(QPointF point);
    // A left-button drag at exact points, each event sent straight to the window, so that a release
    // adds no move of its own (QTest's press and release move the pointer first).
    void pressExactly(QPointF point);
    void dragExactly(QPointF point);
    void releaseExactly(QPointF point);
    // Delivers what is queued. The window's environment has reduced motion on, so no change animates.
    void settle();

private:
    void sendMouse(QEvent::Type type, QPointF point, Qt::MouseButton button, Qt::MouseButtons buttons);

    std::shared_ptr<AnimationClock> clock_ = AnimationClock::shared();
    QQuickView view_;
    std::unique_ptr<QQuickItem> root_;
};

// Distance between two colours in the largest of the four channels (0 to 255).
int colourDistance(QColor a, QColor b);
// The colour `over` composited at `alpha` onto `under`.
QColor blend(QColor over, double alpha, QColor under);

}  // namespace kiv::test

#define EXPECT_COLOUR_NEAR(actual, expected, tolerance)                                             \
    EXPECT_LE(::kiv::test::colourDistance((actual), (expected)), (tolerance))                        \
        << "actual " << (actual).name(QColor::HexArgb).toStdString() << " expected "                \
        << (expected).name(QColor::HexArgb).toStdString()

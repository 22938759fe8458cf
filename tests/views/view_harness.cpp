#include "view_harness.h"

#include "support/build_paths.h"
#include "views/theme.h"
#include "views/views_engine.h"
#include "views/window_environment.h"

#include <QDir>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace kiv::test {

ViewHarness::ViewHarness(QSize size, QColor background) {
    ViewsEngine::prepare(*view_.engine());
    view_.setColor(background.isValid() ? background : Theme::shared().paper);
    view_.resize(size);
    // State changes show their end state at once, so a grab right after an event shows it.
    WindowEnvironment::of(&view_)->setReduceMotion(true);
    view_.show();
    // Qt drops a move to where the pointer already is, and an earlier test in this process may have
    // left it just where this one hovers: it starts outside the window.
    QTest::mouseMove(&view_, QPoint(-50, -50));
}

// The scene graph lets go of the textures of items taken away only as it draws a frame: one more
// frame before the window goes frees them.
ViewHarness::~ViewHarness() {
    root_.reset();
    view_.grabWindow();
}

QQuickItem* ViewHarness::load(const QByteArray& qml) {
    QQmlComponent component(view_.engine());
    component.setData(qml, QUrl("file:///kiv-test/Test.qml"));
    QObject* made = component.create();
    EXPECT_NE(made, nullptr) << component.errorString().toStdString();
    root_.reset(qobject_cast<QQuickItem*>(made));
    if (!root_) return nullptr;
    root_->setParentItem(view_.contentItem());
    settle();
    return root_.get();
}

QImage ViewHarness::grab(const QString& name) {
    settle();
    QImage image = view_.grabWindow();
    QDir().mkpath(kiv::test::buildPath(KIV_GRAB_DIR));
    image.save(QDir(kiv::test::buildPath(KIV_GRAB_DIR)).filePath(name + ".png"));
    return image;
}

void ViewHarness::saveSheet(const QString& name, const QList<std::pair<QString, QImage>>& grabs, QRect area) {
    const int label = 18;
    QImage sheet(area.width() * 2, (area.height() + label) * int((grabs.size() + 1) / 2), QImage::Format_RGB32);
    sheet.fill(Qt::darkGray);
    QPainter painter(&sheet);
    painter.setPen(Qt::white);
    for (int i = 0; i < grabs.size(); ++i) {
        const QPoint origin((i % 2) * area.width(), (i / 2) * (area.height() + label));
        painter.drawText(QRect(origin, QSize(area.width(), label)), Qt::AlignCenter, grabs[i].first);
        painter.drawImage(origin + QPoint(0, label), grabs[i].second.copy(area));
    }
    painter.end();
    QDir().mkpath(kiv::test::buildPath(KIV_GRAB_DIR));
    sheet.save(QDir(kiv::test::buildPath(KIV_GRAB_DIR)).filePath(name + ".png"));
}

QColor ViewHarness::pixel(const QImage& image, QPointF point) {
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(int(point.x() * ratio), int(point.y() * ratio));
}

void ViewHarness::hover(QPointF point) {
    QTest::mouseMove(&view_, point.toPoint());
    settle();
}

void ViewHarness::press(QPointF point) {
    QTest::mousePress(&view_, Qt::LeftButton, Qt::NoModifier, point.toPoint());
    settle();
}

void ViewHarness::release(QPointF point) {
    QTest::mouseRelease(&view_, Qt::LeftButton, Qt::NoModifier, point.toPoint());
    settle();
}

namespace {

// Positioners and lists place their items when the next frame polishes them, which may come after a
// test's read; polishing children before parents gives the places that frame would give.
void polishTree(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) polishTree(child);
    item->ensurePolished();
}

}  // namespace

void ViewHarness::settle() {
    QCoreApplication::processEvents();
    polishTree(view_.contentItem());
}

int colourDistance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue()),
                     std::abs(a.alpha() - b.alpha())});
}

QColor blend(QColor over, double alpha, QColor under) {
    auto mix = [alpha](int o, int u) { return int(std::lround(o * alpha + u * (1 - alpha))); };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
}

}  // namespace kiv::test

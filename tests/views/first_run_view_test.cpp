#include "app/first_run_model.h"
#include "platform/core/clock.h"
#include "platform/core/user_defaults.h"
#include "support/temp_home.h"
#include "views/items/hero.h"
#include "views/windows/views_engine.h"
#include "views/windows/window_environment.h"
#include "window_harness.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QFuture>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace kiv::test {
namespace {

using namespace std::chrono_literals;
using Step = FirstRunModel::Step;

// The first-run window made from its file over a first-run model on a step, offscreen.
class FirstRunViewTest : public ::testing::Test {
protected:
    std::unique_ptr<QQuickWindow> open(FirstRunModel& model) {
        ViewsEngine::prepare(engine);
        QQmlComponent component(&engine, ViewsEngine::qmlUrl("FirstRunWindow"));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{"firstRun", QVariant::fromValue<QObject*>(&model)}})));
        EXPECT_NE(window, nullptr) << component.errorString().toStdString();
        if (!window) return window;
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }
    // Every probe answers `access`, as the model probes again whenever the application becomes active.
    FirstRunModel::Services services(AudioAccess access = AudioAccess::granted) {
        return {&defaults, &clock, [access](double, double) { return QtFuture::makeReadyFuture(access); },
                [](const QString&, const UsageFields&) {}};
    }
    static QObject* timeline(QQuickWindow& window) {
        return WindowHarness::findIn(window.contentItem(), "hero")->findChild<QObject*>("heroTimeline");
    }
    static bool redraws(QQuickWindow& window) {
        QCoreApplication::processEvents();
        return timeline(window)->property("running").toBool();
    }

    ScratchDir dir;
    UserDefaults defaults{dir.file("defaults.json")};
    ManualClock clock;
    QQmlEngine engine;
};

// The bars are the only thing redrawn, at most 30 times a second, and only while they can be seen
// swelling: never under reduced motion, on the denied step, while the window is hidden, or once the
// first run is over.
TEST_F(FirstRunViewTest, TheBarsRedrawOnlyWhileTheyCanBeSeenSwelling) {
    FirstRunModel model(Step::ready, true, services());
    auto window = open(model);
    ASSERT_TRUE(window);
    WindowEnvironment* environment = WindowEnvironment::of(window.get());
    auto* hero = static_cast<Hero*>(WindowHarness::findIn(window->contentItem(), "hero"));
    ASSERT_NE(hero, nullptr);

    // The views suite runs with reduced motion: the bars rest at their heights.
    EXPECT_TRUE(environment->reduceMotion());
    EXPECT_FALSE(redraws(*window));
    EXPECT_FALSE(hero->breathes());
    EXPECT_EQ(Hero::drawnHeight(0, hero->lift(), hero->breathes(), hero->seconds()), HeroMath::barHeight(0));

    environment->setReduceMotion(false);
    EXPECT_TRUE(redraws(*window));
    EXPECT_GE(timeline(*window)->property("interval").toInt(), 1000 / 30);
    EXPECT_LE(timeline(*window)->property("interval").toInt(), 1000 / 29);

    window->hide();
    EXPECT_FALSE(redraws(*window));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(redraws(*window));

    // Finishing ends the first run after its pause; the window is still there, its bars at rest.
    model.finish();
    clock.advance(450ms);
    EXPECT_FALSE(model.isActive());
    EXPECT_FALSE(redraws(*window));
}

TEST_F(FirstRunViewTest, TheDeniedStepsFlatBarsDoNotRedraw) {
    FirstRunModel model(Step::denied, true, services(AudioAccess::denied));
    auto window = open(model);
    ASSERT_TRUE(window);
    WindowEnvironment::of(window.get())->setReduceMotion(false);
    EXPECT_FALSE(redraws(*window));
    auto* hero = static_cast<Hero*>(WindowHarness::findIn(window->contentItem(), "hero"));
    EXPECT_EQ(hero->lift(), 0);
    EXPECT_EQ(Hero::drawnHeight(30, hero->lift(), hero->breathes(), 0.7), 2);
    EXPECT_EQ(model.step(), Step::denied);
}

// An item too long for its 432 points stays on one line and ends in an ellipsis.
TEST_F(FirstRunViewTest, ItemsStayOnOneLine) {
    FirstRunModel model(Step::welcome, true, services());
    auto window = open(model);
    ASSERT_TRUE(window);
    QQuickItem* item = WindowHarness::findIn(window->contentItem(), "item0");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->height(), 56);
    QQuickItem* styled = item->childItems().last();
    styled->setProperty("text", QString("Record Mac audio or just the app you like, and then some more words than fit"));
    QCoreApplication::processEvents();
    const QQuickItem* label = styled->childItems().last();
    EXPECT_TRUE(label->property("truncated").toBool());
    EXPECT_EQ(label->property("lineCount").toInt(), 1);
    EXPECT_EQ(label->width(), 432);
}

}  // namespace
}  // namespace kiv::test

// The global shortcut and the tray item on a private X server:
// - from the other client's key press to the take's start being called (the XTest request, the X
//   server, the grab, the application's event filter and the queued hand-over);
// - the tray item's elapsed-time clock during a take, per 0.25 s tick, as CPU time and as a share of
//   one core.
#include "app/alert_presenter.h"
#include "app/app_model.h"
#include "app/global_shortcut.h"
#include "app/pasteboard.h"
#include "platform/core/clock.h"
#include "platform/core/user_defaults.h"
#include "platform/desktop/x11_hot_key_service.h"
#include "shell/menu_bar_controller.h"
#include "support/model_home.h"
#include "support/pretend_take_hooks.h"
#include "support/quiet_services.h"
#include "support/x_server.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

using namespace kiv;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

struct Desktop {
    Desktop() {
        model = std::make_unique<AppModel>(QList<Recording>{}, std::nullopt, home.services());
        other.becomeTray();
        MenuBarController::Hooks hooks = bench::pretendTakeHooks(*model, clock, started);
        controller = std::make_unique<MenuBarController>(shortcut, hooks, clock);
        controller->attach(*model, nullptr);
    }

    ManualClock clock;
    bench::ModelHome home{clock};
    UserDefaults& defaults = home.defaults;
    std::unique_ptr<AppModel> model;
    test::OtherXClient other;
    std::unique_ptr<X11HotKeyService> hotKeys = X11HotKeyService::forApplication();
    GlobalShortcut shortcut{hotKeys.get(), defaults, clock};
    std::unique_ptr<MenuBarController> controller;
    std::optional<Steady::time_point> started;
};

// Made in main, after the application object, and gone before it.
Desktop* current = nullptr;

Desktop& desktop() { return *current; }

void BM_ShortcutPressToStart(benchmark::State& state) {
    Desktop& d = desktop();
    constexpr std::uint8_t keyR = 27;
    d.other.key(test::OtherXClient::controlL, true);
    d.other.key(test::OtherXClient::altL, true);
    for (auto _ : state) {
        d.started.reset();
        const auto pressed = Steady::now();
        d.other.key(keyR, true);
        while (!d.started) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(std::chrono::duration<double>(*d.started - pressed).count());
        d.other.key(keyR, false);
        d.model->take().setCurrent(std::nullopt);
    }
    d.other.key(test::OtherXClient::altL, false);
    d.other.key(test::OtherXClient::controlL, false);
}
BENCHMARK(BM_ShortcutPressToStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

void BM_TrayClockTick(benchmark::State& state) {
    Desktop& d = desktop();
    AppTake take;
    take.audioStarted = true;
    take.resumedAt = d.clock.wallNow();
    d.model->take().setCurrent(take);
    for (auto _ : state) d.clock.advance(MenuBarController::tick);
    d.model->take().setCurrent(std::nullopt);
}
BENCHMARK(BM_TrayClockTick)->Unit(benchmark::kMicrosecond)->Iterations(4000);

}  // namespace

int main(int argc, char** argv) {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    kiv::test::PrivateXServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    auto shared = std::make_unique<Desktop>();
    current = shared.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    shared.reset();
    benchmark::Shutdown();
    return 0;
}

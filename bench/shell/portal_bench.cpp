// The global shortcut through the desktop's GlobalShortcuts portal, on a private session bus with a
// portal of the benchmark's own: from the portal's Activated signal leaving it to the take's start
// being called (the bus daemon, QtDBus's delivery to the main thread, the checks of the sender and
// session, and the queued hand-over through the shortcut and the tray controller).
#include "support/fake_portal.h"
#include "support/private_session_bus.h"

#include "app/alert_presenter.h"
#include "app/app_model.h"
#include "app/global_shortcut.h"
#include "app/pasteboard.h"
#include "platform/core/clock.h"
#include "platform/core/user_defaults.h"
#include "platform/desktop/portal_hot_key_service.h"
#include "shell/menu_bar_controller.h"
#include "support/model_home.h"
#include "support/pretend_take_hooks.h"
#include "support/quiet_services.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

using namespace kiv;
using Steady = std::chrono::steady_clock;

struct PortalDesktop {
    PortalDesktop() {
        model = std::make_unique<AppModel>(QList<Recording>{}, std::nullopt, home.services());
        MenuBarController::Hooks hooks = bench::pretendTakeHooks(*model, clock, started);
        hooks.trayAvailable = [] { return false; };
        controller = std::make_unique<MenuBarController>(shortcut, hooks, clock);
        controller->attach(*model, nullptr);
        while (service.state() == PortalHotKeyService::State::asking) QCoreApplication::processEvents();
    }

    ManualClock clock;
    bench::ModelHome home{clock};
    UserDefaults& defaults = home.defaults;
    std::unique_ptr<AppModel> model;
    test::PrivateSessionBus bus;
    test::FakePortal portal{bus.connect("portal")};
    PortalHotKeyService service{bus.connect("app")};
    GlobalShortcut shortcut{&service, defaults, clock};
    std::unique_ptr<MenuBarController> controller;
    std::optional<Steady::time_point> started;
};

PortalDesktop* current = nullptr;

void BM_PortalActivatedToStart(benchmark::State& state) {
    PortalDesktop& d = *current;
    if (d.service.state() != PortalHotKeyService::State::bound) {
        state.SkipWithError("the portal did not bind the shortcut");
        return;
    }
    for (auto _ : state) {
        d.started.reset();
        const auto activated = Steady::now();
        d.portal.activate(d.service.sessionHandle());
        while (!d.started) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(std::chrono::duration<double>(*d.started - activated).count());
        d.model->take().setCurrent(std::nullopt);
    }
}
BENCHMARK(BM_PortalActivatedToStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    auto shared = std::make_unique<PortalDesktop>();
    if (!shared->bus.isRunning()) {
        std::fprintf(stderr, "dbus-daemon could not be started\n");
        return 1;
    }
    current = shared.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    shared.reset();
    benchmark::Shutdown();
    return 0;
}

#pragma once

#include "platform/desktop/hot_key_service.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

struct xkb_context;
struct xkb_keymap;

namespace kiv {

// The hot key through the desktop's GlobalShortcuts portal, where no application may grab keys
// (Wayland). One session holds one shortcut, "record", with the combination asked for as its
// preferred trigger; the desktop decides the keys (it may ask the user, or keep an earlier choice)
// and describes them, and presses arrive as Activated signals. Every answer must come from the
// connection that answered our calls to the portal and name our own session and request; anything
// else on the bus is ignored. All of it runs on the main thread without blocking: until the portal
// has answered, the combination counts as held.
//
// The portal binds a session's shortcuts once, so another combination means a new session. A
// session that the portal refuses, closes or loses (the portal quits) stays unavailable until
// another combination is asked for; a portal without the interface stays unavailable for good.
class PortalHotKeyService final : public QObject, public HotKeyService {
    Q_OBJECT

public:
    static constexpr auto portalService = "org.freedesktop.portal.Desktop";
    static constexpr auto portalPath = "/org/freedesktop/portal/desktop";
    static constexpr auto shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
    static constexpr auto shortcutId = "record";
    static inline const QString description = QStringLiteral("Start or stop recording");

    enum class State { idle, asking, bound, refused, absent };

    // On the application's session bus on Wayland; none elsewhere (or without a session bus).
    static std::unique_ptr<PortalHotKeyService> forApplication();

    explicit PortalHotKeyService(QDBusConnection bus, QObject* parent = nullptr);
    ~PortalHotKeyService() override;
    PortalHotKeyService(const PortalHotKeyService&) = delete;
    PortalHotKeyService& operator=(const PortalHotKeyService&) = delete;

    int registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers) override;
    void unregisterHotKey() override;
    std::optional<QString> keyText(std::uint32_t keyCode) const override;
    std::optional<std::uint32_t> keyCodeForCharacter(const QString& character) const override;
    std::optional<QString> triggerText() const override { return trigger_; }

    State state() const { return state_; }
    QString sessionHandle() const { return session_; }
    // The combination as the shortcuts format writes it ("CTRL+ALT+r"); none for a key the layout
    // cannot name.
    std::optional<QString> preferredTrigger(std::uint32_t keyCode, std::uint32_t modifiers) const;

private Q_SLOTS:
    void requestAnswered(const QDBusMessage& message);
    void activated(const QDBusMessage& message);
    void shortcutsChanged(const QDBusMessage& message);
    void sessionClosed(const QDBusMessage& message);
    void portalOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    struct Combination {
        std::uint32_t keyCode = 0;
        std::uint32_t modifiers = 0;
        bool operator==(const Combination&) const = default;
    };
    enum class Step { createSession, bindShortcuts };
    struct XkbFree {
        void operator()(xkb_context* p) const;
        void operator()(xkb_keymap* p) const;
    };

    void ask(Combination combination);
    void call(Step step, const QString& method, const QVariantList& arguments);
    void called(Step step, std::uint64_t generation, const QDBusMessage& reply);
    void watchRequest(const QString& path);
    void unwatchRequest();
    void sessionCreated(const QVariantMap& results);
    void shortcutsBound(const QVariantMap& results);
    // True for a signal from the portal's connection about our session.
    bool fromOurSession(const QDBusMessage& message) const;
    // Takes our shortcut's trigger text from a list of shortcuts; false when ours is not in it.
    bool takeTrigger(const QVariant& shortcuts);
    void closeSession();
    void settle(State state);
    QString requestPath(const QString& token) const;

    QDBusConnection bus_;
    std::unique_ptr<xkb_context, XkbFree> context_;
    std::unique_ptr<xkb_keymap, XkbFree> keymap_;
    State state_ = State::idle;
    std::optional<Combination> asked_;
    bool muted_ = false;
    // Each new session starts a generation; answers to an older one are dropped.
    std::uint64_t generation_ = 0;
    std::uint64_t tokens_ = 0;
    Step step_ = Step::createSession;
    QString request_;
    // The unique name of the portal's connection, as its replies carry it.
    QString portalOwner_;
    // A Response that overtook the reply that tells who the portal is.
    std::optional<QDBusMessage> earlyResponse_;
    QString session_;
    std::optional<QString> trigger_;
};

}  // namespace kiv

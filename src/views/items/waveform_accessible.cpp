/*
 * Supplies accessible elements for Qt Quick items that declare both a value text and QML's
 * attached accessibility object. install registers the factory, which accepts or declines each
 * object Qt asks about. An accepted item gets a ValueTextElement, which stores no values of its
 * own: each query reads the item's properties or the attached object's at that moment. Changes
 * requested by a screen reader travel the other way, as handler calls on the attached object.
 */
#include "views/items/waveform_accessible.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>

#include <mutex>

namespace kiv::WaveformAccessible {

namespace {

// Both the factory's test for a suitable item and the value text read this property name.
constexpr char valueProperty[] = "accessibleValue";

// QML's `Accessible` on an item is an object the item owns; its class is private to Qt Quick, its
// properties and signals are not.
QObject* attachedTo(const QQuickItem* item) {
    // Only direct children are looked at, matched by class name because the type can't be named
    // here. With no match the result is null, and the factory then declines the item.
    for (QObject* child : item->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) return child;
    return nullptr;
}

class ValueTextElement final : public QAccessibleObject,
                               public QAccessibleValueInterface,
                               public QAccessibleActionInterface {
public:
    explicit ValueTextElement(QQuickItem* item) : QAccessibleObject(item) {}

    // The cast holds because the constructor accepts nothing but a QQuickItem. The result is null
    // once the item is destroyed, so the callers check it.
    QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }
    QObject* attached() const { return item() ? attachedTo(item()) : nullptr; }
    // An invalid value stands for a missing attached object, and it turns into an empty string or
    // a failed number conversion in the callers.
    QVariant declared(const char* name) const {
        const QObject* a = attached();
        return a ? a->property(name) : QVariant();
    }

    // The element needs its attached object as well as its item, since role, name and handlers
    // come from there.
    bool isValid() const override { return QAccessibleObject::isValid() && attached(); }
    QWindow* window() const override { return item() ? item()->window() : nullptr; }

    // The nearest item above with an element of its own; the window in place of its content item.
    QAccessibleInterface* parent() const override {
        QQuickWindow* w = item() ? item()->window() : nullptr;
        for (QQuickItem* p = item() ? item()->parentItem() : nullptr; p; p = p->parentItem()) {
            // Tested before asking for an interface, so that the climb ends at the window and
            // never at the content item.
            if (w && p == w->contentItem()) return QAccessible::queryAccessibleInterface(w);
            if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(p)) return found;
        }
        return nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QRect rect() const override {
        const QQuickItem* i = item();
        // An item that can't be seen has an empty rectangle, in line with the invisible flag in
        // state.
        if (!i || !i->window() || !i->isVisible() || qFuzzyIsNull(i->opacity())) return {};
        const QRectF scene = i->mapRectToScene(i->boundingRect());
        // Two steps: item to scene coordinates, then scene to screen, as assistive tools expect
        // screen positions.
        return {i->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize()};
    }

    QAccessible::Role role() const override {
        bool ok = false;
        // Without a declared role the conversion fails and the element reports itself as a pane.
        const int r = declared("role").toInt(&ok);
        return ok ? static_cast<QAccessible::Role>(r) : QAccessible::Pane;
    }

    QAccessible::State state() const override {
        QAccessible::State st;
        const QQuickItem* i = item();
        if (!i) return st;
        st.invisible = !i->window() || !i->window()->isVisible() || !i->isVisible() || qFuzzyIsNull(i->opacity());
        st.focusable = i->activeFocusOnTab();
        st.focused = i->hasActiveFocus();
        return st;
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: return declared("name").toString();
        case QAccessible::Description: return declared("description").toString();
        case QAccessible::Value: return item() ? item()->property(valueProperty).toString() : QString();
        default: return {};
        }
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // Anything but a slider offers neither numbers nor actions, though text still gives its
        // value text.
        if (role() != QAccessible::Slider) return nullptr;
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // Slider numbers.
    QVariant currentValue() const override { return item() ? item()->property("value") : QVariant(); }
    // The number only picks a direction: with a current value of 2, a request for 7 runs the
    // increase handler once, and the model decides where that leads.
    void setCurrentValue(const QVariant& value) override {
        run(value.toDouble() > currentValue().toDouble() ? increaseAction() : decreaseAction());
    }
    QVariant maximumValue() const override { return item() ? item()->property("maximumValue") : QVariant(); }
    QVariant minimumValue() const override { return item() ? item()->property("minimumValue") : QVariant(); }
    QVariant minimumStepSize() const override { return item() ? item()->property("stepSize") : QVariant(); }

    // Slider actions: the handlers declared with `Accessible`.
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& name) override { run(name); }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    void run(const QString& action) {
        QObject* a = attached();
        if (!a) return;
        // The attached object's signals are called by name, as its class is private. An action
        // name other than these two does nothing.
        if (action == increaseAction()) QMetaObject::invokeMethod(a, "increaseAction");
        else if (action == decreaseAction()) QMetaObject::invokeMethod(a, "decreaseAction");
    }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    // Null tells Qt to try the next factory, which leaves other items with their usual element.
    if (!item || item->metaObject()->indexOfProperty(valueProperty) < 0 || !attachedTo(item)) return nullptr;
    return new ValueTextElement(item);
}

}  // namespace

void install() {
    // Factories installed later are asked first, so this one comes before Qt Quick's.
    static std::once_flag once;
    // Repeated calls, even from several threads, register the factory a single time.
    std::call_once(once, [] { QAccessible::installFactory(&factory); });
}

}  // namespace kiv::WaveformAccessible

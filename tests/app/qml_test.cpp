/*
 * Checks that a QML object bound to the AppModel singleton shows the model's state when created
 * and follows changes made from C++. The model is registered first, then a small inline component
 * binds four properties to it, and the test reads them back before and after changing the model.
 */
#include "support/model_fixture.h"

#include "app/qml_registration.h"

#include <QQmlComponent>
#include <QQmlEngine>

namespace kiv::test {
namespace {

class Qml : public ModelTest {};

// Views only bind: a QML object reads the model's state and follows its changes.
TEST_F(Qml, ViewsBindToTheSingleton) {
    const Recording first = clipWithFiles("First");
    const Recording second = clipWithFiles("Second");
    auto model = makeModel({first, second});
    // Must come before the component is created, whose bindings look up AppModel by name.
    registerAppModelForQml(model.get());
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        import Kiv.Views
        QtObject {
            property string selected: AppModel.selectedRecording ? AppModel.selectedRecording.title : ""
            property int listed: AppModel.filteredRecordings.length
            property bool hidden: AppModel.listHidden
            property real position: AppModel.playhead.position
        }
    )", QUrl());
    std::unique_ptr<QObject> view(component.create());
    ASSERT_TRUE(view) << component.errorString().toStdString();
    EXPECT_EQ(view->property("selected").toString(), QStringLiteral("First"));
    EXPECT_EQ(view->property("listed").toInt(), 2);

    model->select(second.id);
    // Matches Second whatever the case and leaves First out, so the bound length drops from 2 to
    // 1.
    model->setQuery("sec");
    model->setListHidden(true);
    model->playback().apply({false, 1.5, std::nullopt, std::nullopt});
    EXPECT_EQ(view->property("selected").toString(), QStringLiteral("Second"));
    EXPECT_EQ(view->property("listed").toInt(), 1);
    EXPECT_TRUE(view->property("hidden").toBool());
    EXPECT_EQ(view->property("position").toDouble(), 1.5);
}

}  // namespace
}  // namespace kiv::test

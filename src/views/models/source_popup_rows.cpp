#include "views/models/source_popup_rows.h"

#include <QMetaMethod>
#include <QMetaProperty>

namespace kiv {

SourcePopupRows::SourcePopupRows(QObject* parent) : QObject(parent) { clock_.start(); }

void SourcePopupRows::setModel(AppModel* model) {
    if (model_ == model) return;
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    model_ = model;
    if (model_) {
        for (auto signal : {&AppModel::sourceAppsChanged, &AppModel::sourceChanged, &AppModel::macSoundOnChanged,
                            &AppModel::micOnChanged, &AppModel::micDevicesChanged, &AppModel::micDeviceIDChanged,
                            &AppModel::inputChannelsChanged, &AppModel::heardPairsChanged, &AppModel::pickedPairsChanged,
                            &AppModel::inputSilentChanged})
            connections_.push_back(connect(model_, signal, this, &SourcePopupRows::changed));
        for (auto signal : {&AppModel::sourceAppsChanged, &AppModel::micDevicesChanged})
            connections_.push_back(connect(model_, signal, this, &SourcePopupRows::readLists));
        const QMetaObject* meta = model_->metaObject();
        const int label = meta->indexOfProperty("inputPairLabel");
        if (label >= 0 && meta->property(label).hasNotifySignal())
            connections_.push_back(connect(model_, meta->property(label).notifySignal(), this,
                                           metaObject()->method(metaObject()->indexOfSignal("changed()"))));
    }
    readLists();
    Q_EMIT changed();
}

void SourcePopupRows::readLists() {
    QVariantList apps;
    QVariantList inputs;
    if (model_) {
        for (const SourceApp& app : model_->sourceApps())
            apps.push_back(QVariantMap{{"id", app.bundleID}, {"name", app.name}, {"playing", app.isPlaying}});
        for (const MicDevice& device : model_->micDevices())
            inputs.push_back(QVariantMap{{"id", device.id}, {"name", device.name}});
    }
    if (apps != apps_) {
        apps_ = std::move(apps);
        Q_EMIT appsChanged();
    }
    if (inputs != inputs_) {
        inputs_ = std::move(inputs);
        Q_EMIT inputsChanged();
    }
}

QString SourcePopupRows::chosenApp() const {
    if (!model_ || !model_->macSoundOn()) return {};
    const auto* chosen = std::get_if<SourceChoice::App>(&model_->source().value);
    return chosen ? chosen->bundleID : QString();
}

bool SourcePopupRows::allChosen() const {
    return model_ && model_->macSoundOn() && std::holds_alternative<SourceChoice::AllMacAudio>(model_->source().value);
}

QString SourcePopupRows::activeInput() const {
    const auto active = model_ ? model_->activeMic() : std::nullopt;
    return active ? active->id : QString();
}

QString SourcePopupRows::pairLabel() const {
    if (!model_) return {};
    const QVariant label = model_->property("inputPairLabel");
    if (label.isValid()) return label.toString();
    // A function rather than a property: whatever it returns, as text.
    const QMetaObject* meta = model_->metaObject();
    const int index = meta->indexOfMethod("inputPairLabel()");
    if (index < 0) return {};
    const QMetaMethod method = meta->method(index);
    if (method.returnMetaType() == QMetaType::fromType<QString>()) {
        QString text;
        method.invoke(model_.data(), Qt::DirectConnection, Q_RETURN_ARG(QString, text));
        return text;
    }
    QVariant value;
    if (method.returnMetaType() == QMetaType::fromType<QVariant>())
        method.invoke(model_.data(), Qt::DirectConnection, Q_RETURN_ARG(QVariant, value));
    return value.toString();
}

bool SourcePopupRows::pairSteps() const { return model_ && model_->activeInputPair().has_value(); }

void SourcePopupRows::shown(bool visible) {
    meterStarts_.clear();
    if (visible) refreshInputs();
}

void SourcePopupRows::refreshInputs() { invoke("refreshInputs"); }

void SourcePopupRows::cycleInputPair() {
    if (pairSteps()) invoke("cycleInputPair");
}

double SourcePopupRows::meterSeconds(const QString& appID) {
    const qint64 now = clock_.elapsed();
    const auto start = meterStarts_.constFind(appID);
    if (start == meterStarts_.constEnd()) {
        meterStarts_.insert(appID, now);
        return 0;
    }
    return (now - *start) / 1000.0;
}

bool SourcePopupRows::invoke(const char* name) {
    if (!model_ || model_->metaObject()->indexOfMethod(QByteArray(name) + "()") < 0) return false;
    return QMetaObject::invokeMethod(model_.data(), name, Qt::DirectConnection);
}

}  // namespace kiv

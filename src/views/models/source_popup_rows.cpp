/*
 * Presents the model's inputs to the source popup. Single values such as the chosen application
 * are worked out whenever they are read, and `changed` tells the popup to read them again. The two
 * lists are cached instead: readLists rebuilds both and signals each only if its content differs.
 * The popup reports its own appearing through shown, which resets the meters' start times and
 * refreshes the inputs.
 */
#include "views/models/source_popup_rows.h"

#include <QVariantMap>

namespace kiv {

SourcePopupRows::SourcePopupRows(QObject* parent) : QObject(parent) { clock_.start(); }

void SourcePopupRows::setModel(AppModel* model) {
    if (model_ == model) return;
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    model_ = model;
    if (model_) {
        Inputs* inputs = &model_->inputs();
        for (auto signal : {&Inputs::sourceAppsChanged, &Inputs::sourceChanged, &Inputs::macSoundOnChanged,
                            &Inputs::micOnChanged, &Inputs::micDevicesChanged, &Inputs::micDeviceIDChanged,
                            &Inputs::inputChannelsChanged, &Inputs::heardPairsChanged, &Inputs::pickedPairsChanged,
                            &Inputs::inputSilentChanged, &Inputs::inputPairChanged})
            connections_.push_back(connect(inputs, signal, this, &SourcePopupRows::changed));
        // These two signals feed `changed` as well; the cached lists need this second connection
        // to be rebuilt.
        for (auto signal : {&Inputs::sourceAppsChanged, &Inputs::micDevicesChanged})
            connections_.push_back(connect(inputs, signal, this, &SourcePopupRows::readLists));
    }
    // Runs without a model too, which empties both lists so that no rows of the former model
    // remain.
    readLists();
    Q_EMIT changed();
}

void SourcePopupRows::readLists() {
    QVariantList apps;
    QVariantList inputs;
    if (model_) {
        using Row = SourcePopupLayout::Row;
        using Kind = SourcePopupLayout::Kind;
        const SourcePopupLayout layout = model_->popups().sourcePopupLayout();
        // Counts positions within one kind of row, which the layout turns into an index in the
        // whole popup. It starts again at 0 for the inputs.
        int item = 0;
        for (const SourceApp& app : model_->inputs().sourceApps())
            apps.push_back(QVariantMap{{"id", app.bundleID}, {"name", app.name}, {"playing", app.isPlaying},
                                       {"row", layout.indexOf(Row{Kind::app, item++})}});
        item = 0;
        for (const MicDevice& device : model_->inputs().micDevices())
            inputs.push_back(QVariantMap{{"id", device.id}, {"name", device.name},
                                         {"row", layout.indexOf(Row{Kind::input, item++})}});
        inputSwitchRow_ = layout.indexOf(Row{Kind::inputSwitch, 0});
    }
    // The comparison covers each map's `playing` and `row` too, so a moved row counts as a change.
    // inputSwitchRow_ is already set here, because its property is notified by appsChanged.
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
    if (!model_ || !model_->inputs().macSoundOn()) return {};
    const auto* chosen = std::get_if<SourceChoice::App>(&model_->inputs().source().value);
    return chosen ? chosen->bundleID : QString();
}

bool SourcePopupRows::allChosen() const {
    return model_ && model_->inputs().macSoundOn() && std::holds_alternative<SourceChoice::AllMacAudio>(model_->inputs().source().value);
}

QString SourcePopupRows::activeInput() const {
    const auto active = model_ ? model_->inputs().activeMic() : std::nullopt;
    return active ? active->id : QString();
}

QString SourcePopupRows::pairLabel() const { return model_ ? model_->inputs().inputPairLabelText() : QString(); }

bool SourcePopupRows::pairSteps() const { return model_ && model_->inputs().activeInputPair().has_value(); }

void SourcePopupRows::shown(bool visible) {
    meterStarts_.clear();
    if (visible) refreshInputs();
}

void SourcePopupRows::refreshInputs() {
    if (model_) model_->inputs().refreshInputs();
}

void SourcePopupRows::cycleInputPair() {
    // pairSteps is true only with a model, so the pointer needs no check of its own.
    if (pairSteps()) model_->inputs().cycleInputPair();
}

// The first call for an application stores its start and returns 0. With a start at 12,000 ms, a
// call at 12,500 ms returns 0.5.
double SourcePopupRows::meterSeconds(const QString& appID) {
    const qint64 now = clock_.elapsed();
    const auto start = meterStarts_.constFind(appID);
    if (start == meterStarts_.constEnd()) {
        meterStarts_.insert(appID, now);
        return 0;
    }
    return (now - *start) / 1000.0;
}

}  // namespace kiv

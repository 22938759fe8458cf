#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kiv {

// The sharing services the share popup offers. Here only Mail can perform, through xdg-email with the
// file attached, and only when xdg-email is installed; the others have nothing to stand on.
class SharingService final {
public:
    enum class Kind { airDrop, mail, messages, notes };

    // The service for the kind when it can perform here; none otherwise.
    static std::optional<SharingService> named(Kind kind);

    // Hands the file to the service; `done` runs on the context's thread with whether the service
    // reports that it performed (the mail composer started and exited without an error). The context
    // owns the composer's process, so nothing is called back once it is gone.
    void perform(const QString& file, QObject* context, std::function<void(bool performed)> done) const;

private:
    SharingService() = default;
};

// The desktop's alert sound (QApplication::beep when there is a QApplication).
void systemBeep();

}  // namespace kiv

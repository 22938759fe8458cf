#pragma once

#include <QString>

#include <functional>

class QObject;

namespace kiv::XdgEmail {

// A new message in the desktop's e-mail program, through xdg-email. Empty parts are left for the user.
struct Message {
    QString recipient;
    QString subject;
    QString body;
    QString attachment;  // a local file
};

// Mail can be composed when xdg-email is on the PATH.
bool isAvailable();

// Starts xdg-email with the message's parts as separate arguments (no shell sees them) and calls
// `done` on the context's thread with whether it took the message (it ran and exited with status 0).
void compose(const Message& message, QObject* context, std::function<void(bool taken)> done);

}  // namespace kiv::XdgEmail

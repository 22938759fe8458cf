/*
 * Looks up the user database entry of the real user id and falls back to Qt's home folder when
 * that entry gives none.
 */
#include "platform/core/account.h"

#include <QDir>

#include <pwd.h>
#include <unistd.h>

namespace kiv {

Account Account::current() {
    Account account;
    if (const passwd* entry = getpwuid(getuid())) {
        if (entry->pw_name) account.shortName = QString::fromLocal8Bit(entry->pw_name);
        // "Guest User,Room 5" gives "Guest User".
        if (entry->pw_gecos) account.fullName = QString::fromLocal8Bit(entry->pw_gecos).section(',', 0, 0).trimmed();
        if (entry->pw_dir) account.home = QString::fromLocal8Bit(entry->pw_dir);
    }
    if (account.home.isEmpty()) account.home = QDir::homePath();
    return account;
}

}  // namespace kiv

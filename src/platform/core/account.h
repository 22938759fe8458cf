#pragma once

#include <QString>

namespace kiv {

// The account the program runs under, as the user database knows it.
struct Account {
    QString shortName;
    QString fullName;  // the first field of the GECOS entry; empty when none
    QString home;
    bool operator==(const Account&) const = default;

    static Account current();
};

}  // namespace kiv

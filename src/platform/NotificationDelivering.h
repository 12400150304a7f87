#pragma once

#include <string>

namespace tallywick {

// One desktop notification.
struct DesktopNotification {
    std::string summary;
    std::string body;
    bool isCritical = false;  // stays until dismissed on most desktops

    bool operator==(const DesktopNotification&) const = default;
};

// Shows notifications to the user. deliver() never throws; it returns false when the
// notification could not be shown (the implementation tells why, once).
class NotificationDelivering {
public:
    virtual ~NotificationDelivering() = default;
    virtual bool deliver(const DesktopNotification& notification) = 0;
};

}  // namespace tallywick

#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "platform/NotificationDelivering.h"

namespace tallywick {

// Notifications through the desktop's notification service (org.freedesktop.Notifications
// on the session bus), under the application's name and icon. Without a session bus or a
// service on it, the first failure is told in one warning line and later ones quietly.
class FreedesktopNotifications final : public NotificationDelivering {
public:
    using WarningSink = std::function<void(const std::string& line)>;

    static constexpr const char* applicationName = "Tallywick";
    static constexpr const char* iconName = "tallywick";  // the installed hicolor icon

    // Without a sink, the warning goes to standard error.
    explicit FreedesktopNotifications(WarningSink warningSink = {});

    bool deliver(const DesktopNotification& notification) override;

private:
    WarningSink warningSink_;
    std::mutex mutex_;
    bool warned_ = false;
};

}  // namespace tallywick

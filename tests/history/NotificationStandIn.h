#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace tallywick::test {

// A notification service on the session bus that records every Notify call and shows
// nothing: org.freedesktop.Notifications served from a thread of the test, on a bus
// connection of its own.
class NotificationStandIn {
public:
    struct Call {
        std::string appName;
        std::string appIcon;
        std::string summary;
        std::string body;
        int urgency = -1;  // the "urgency" hint, -1 when absent
    };

    // Owns the name before returning; fails the test (ADD_FAILURE) when it cannot.
    NotificationStandIn();
    ~NotificationStandIn();
    NotificationStandIn(const NotificationStandIn&) = delete;
    NotificationStandIn& operator=(const NotificationStandIn&) = delete;

    std::vector<Call> calls() const;

    // Called from the service's thread.
    std::uint32_t record(Call call);

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    bool serving_ = false;
    std::thread thread_;
};

}  // namespace tallywick::test

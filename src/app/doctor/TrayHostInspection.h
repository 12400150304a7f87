#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallywick {

// Whether the desktop can show the tray application's item. Today's tray hosts (KDE Plasma,
// GNOME with the AppIndicator extension, waybar, Cinnamon, XFCE) speak StatusNotifierItem: one
// of them owns this name on the session bus.
inline constexpr std::string_view statusNotifierWatcherName = "org.kde.StatusNotifierWatcher";

// What the tray application says, once, when it starts without a tray host (in the language
// in use).
std::string noTrayHostText();

struct TrayHostFinding {
    enum class State { present, absent, noSessionBus };

    State state = State::absent;
    std::string text;
    std::optional<std::string> nextStep;  // when there is no tray host

    // The finding for `state`, in the doctor's words.
    static TrayHostFinding of(State state);
    bool operator==(const TrayHostFinding&) const = default;
};

// Asks the session bus whether a tray host is there. Only reads; never starts a service.
TrayHostFinding inspectTrayHost();

}  // namespace tallywick

#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace tallywick {

// The facts about the running system that a feedback mail carries.
struct SystemDescription {
    std::string operatingSystem;   // "Debian GNU/Linux 12 (bookworm) · Linux 6.1.0-18-amd64"
    std::string architecture;      // the machine name the kernel reports: "x86_64", "aarch64"
    std::string localeIdentifier;  // the user's formatting locale: "zh_CN"

    // Looks the running system up: the distribution's PRETTY_NAME from os-release (else its
    // NAME) with the kernel's name and release, uname's machine name, and the locale the
    // formatters use. Never fails; a value that cannot be learned reads "未知".
    static SystemDescription running(const std::filesystem::path& osRelease = "/etc/os-release");

    bool operator==(const SystemDescription&) const = default;
};

// Where the About tab learns the system; tests pin it.
using SystemDescribing = std::function<SystemDescription()>;

}  // namespace tallywick

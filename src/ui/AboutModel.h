#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "store/UsageDashboardStore.h"
#include "ui/ActionButton.h"
#include "ui/ApplicationInfo.h"
#include "ui/SystemDescription.h"

namespace tallywick {

// One line of the principles card: an icon in brand, a title over a text.
struct AboutPrinciple {
    std::string icon;
    std::string title;  // callout, semibold
    std::string text;   // caption, secondary, wrapping

    bool operator==(const AboutPrinciple&) const = default;
};

// The "关于" settings tab: identity and version, three principles, the author line with a
// contact link and the feedback mail.
struct AboutModel {
    struct Author {
        std::string byline;                  // "由 … 打造": callout, medium
        LinkButton contact;                  // "联系作者", mailto: the author
        std::optional<LinkButton> feedback;  // "发送反馈", only when the address could be built
        std::string accessibilityLabel;      // the block is one element
        bool operator==(const Author&) const = default;
    };

    std::string appName;      // title-2, semibold
    std::string versionText;  // callout, secondary, monospaced digits
    double iconSize = 72;     // the application icon, hidden from accessibility
    std::vector<AboutPrinciple> principles;
    Author author;

    static constexpr double blockSpacing = 22;

    // `productCount` counts the enabled products; `errors` feed the mail's error log.
    static AboutModel make(std::size_t productCount, const std::vector<ProviderRefreshError>& errors,
                           const ApplicationInfo& application, const std::string& authorName,
                           const std::string& authorEmail, const SystemDescription& system);
    // This build's identity and author, the store's products and errors, and the running
    // system as `describeSystem` reports it.
    static AboutModel make(
        const UsageDashboardStore& store,
        const SystemDescribing& describeSystem = [] { return SystemDescription::running(); });

    bool operator==(const AboutModel&) const = default;
};

}  // namespace tallywick

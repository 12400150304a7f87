#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "presentation/DashboardSectionHeader.h"
#include "presentation/Font.h"
#include "presentation/GlassSurfaceStyle.h"
#include "presentation/ProviderIcon.h"
#include "presentation/QuotaStatusBadge.h"
#include "presentation/Tint.h"
#include "providers/token_plan/TokenPlanCredentialRegistry.h"
#include "store/UsageDashboardStore.h"
#include "ui/ActionButton.h"

namespace tallywick {

// What the user typed into one credential card and whether its save runs: the card's own
// state, kept by the front end while the card is shown and never stored anywhere else.
struct CredentialEntry {
    std::string text;
    bool isSaving = false;

    // Saving in two halves, for front ends that run the blocking store call off their UI
    // thread: beginSave marks the card busy and hands out the text as typed (untrimmed);
    // finishSave empties the field, whatever the outcome.
    std::string beginSave();
    void finishSave();
    // Empties the field, overwriting the secret first.
    void clearText();

    // Saving needs something besides white space and line breaks, and no save running.
    bool canSave() const;

    bool operator==(const CredentialEntry&) const = default;
};

// The "凭据" settings tab as data: the Claude Code token card, the token-plan cards and
// the connection status of the products that use the computer's own login. The tab shows
// no error text: the store records failures against the product.
struct CredentialsSettingsModel {
    // A collapsed disclosure group of help text (caption, secondary).
    struct Guide {
        std::string title;                   // caption, medium, in brand
        std::optional<std::string> heading;  // caption, semibold
        std::vector<std::string> lines;
        std::optional<std::string> privacyNote;  // after the lines, 4 points further down
        bool isExpanded = false;
        bool operator==(const Guide&) const = default;
    };

    // What both card kinds share: header, masked field and buttons.
    struct CredentialCard {
        ProductID product{};
        bool hasCredential = false;
        GlassSurfaceStyle surface;  // tinted available when configured, low when not
        ProviderIcon icon;
        std::string title;  // headline
        QuotaStatusBadge badge;
        std::string caption;      // caption, secondary
        std::string fieldPrompt;  // a secure, monospaced field
        ActionButton save;
        ActionButton clear;
        std::optional<ActionButton> openConsole;  // opens `consoleURL` in the browser
        std::optional<std::string> consoleURL;
        bool showsSpinner = false;  // while the save runs
        // "也可用环境变量：…" under the buttons (token-plan cards).
        std::optional<std::string> environmentVariableLine;
        Guide guide;
        bool operator==(const CredentialCard&) const = default;
    };

    struct TokenPlanSection {
        DashboardSectionHeader header;
        std::vector<CredentialCard> cards;
        bool operator==(const TokenPlanSection&) const = default;
    };

    struct ProviderCredentialRow {
        ProductID product{};
        ProviderIcon icon;
        std::string displayName;       // callout, semibold
        std::string methodsLine;       // vendor · methods; caption, secondary
        std::string capabilitiesLine;  // caption-2, tertiary, wrapping
        QuotaStatusBadge status;
        std::optional<ActionButton> authorize;  // only with an authorization requester
        bool showsSpinner = false;              // while the request runs
        std::string accessibilityLabel;
        bool operator==(const ProviderCredentialRow&) const = default;
    };

    struct SystemLoginSection {
        DashboardSectionHeader header;
        std::vector<ProviderCredentialRow> rows;  // shown, with its header, even when empty
        double separatorInset = 52;
        bool operator==(const SystemLoginSection&) const = default;
    };

    // Everything the tab reads from the store.
    struct Inputs {
        std::vector<ProductDescriptor> products;  // enabled, in the user's order
        std::set<ProductID> disabledProductIDs;
        UsageDashboardStore::State state;
        std::set<ProductID> authorizable;
        bool hasClaudeCodeOAuthToken = false;
        // Claude Code's own login file (never its token); none when not looked at.
        std::optional<ClaudeCodeCredentialsFile::Status> claudeCodeLocalLogin;
        std::set<ProductID> configuredTokenPlanProducts;
        std::map<ProductID, CredentialEntry> entries;  // the cards' typed text and save state
    };

    std::optional<CredentialCard> claudeCode;   // unless Claude Code is switched off
    std::optional<TokenPlanSection> tokenPlan;  // none when all four products are off
    SystemLoginSection systemLogin;

    // Not shown on the Claude Code card; the terminal lists it as the variable that also works.
    static constexpr const char* claudeCodeEnvironmentVariable = "CLAUDE_CODE_OAUTH_TOKEN";
    static constexpr double cardCornerRadius = 22;

    static CredentialsSettingsModel make(const Inputs& inputs);
    static CredentialsSettingsModel make(UsageDashboardStore& store,
                                         const std::map<ProductID, CredentialEntry>& entries = {});

    // Actions; each blocks until the store is done. Saving hands the text over untrimmed
    // (the store trims and validates) and empties the field whatever the outcome.
    static void save(UsageDashboardStore& store, ProductID id, CredentialEntry& entry);
    static void clear(UsageDashboardStore& store, ProductID id, CredentialEntry& entry);
    static void requestAuthorization(UsageDashboardStore& store, ProductID id) { store.requestAuthorizationInfo(id); }
};

}  // namespace tallywick

/*
 * Builds the data for the credentials tab and runs its save and clear actions. make(Inputs)
 * produces three parts: an optional card for claudeCode, an optional section of token-plan cards
 * in the registry's fixed order, and one system-login row for every other listed product. Both
 * card kinds start from baseCard, which derives tint, button state and spinner from whether a
 * credential exists and from the typed entry. The store-based make reads everything from the store
 * first, so make(Inputs) itself never touches the store. save and clear call the store, then empty
 * the entry and zero the typed secret.
 */
#include "ui/CredentialsSettingsModel.h"

#include <algorithm>

#include "model/PlatformTexts.h"
#include "model/Translation.h"
#include "presentation/CredentialStatusStyle.h"
#include "presentation/TallywickGlass.h"
#include "providers/ProviderCatalog.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"
#include "ui/SpokenText.h"

namespace tallywick {

namespace {

using Palette = TallywickGlass::StatusPalette;

// Puts the separator only between values, never before the first. An empty vector gives an empty
// string; {A, B} with " · " gives "A · B", using each value's displayName.
template <typename E>
std::string joined(const std::vector<E>& values, std::string_view separator) {
    std::string text;
    for (const auto& value : values) {
        if (!text.empty()) text += separator;
        text += displayName(value);
    }
    return text;
}

// Does a linear search over the registry's product list. It is used to keep token-plan products
// out of the system-login rows.
bool isTokenPlanProduct(ProductID id) {
    const auto& ids = TokenPlanCredentialRegistry::supportedProductIDs();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Header, field and buttons as both card kinds draw them.
CredentialsSettingsModel::CredentialCard baseCard(ProductID id, bool hasCredential, const CredentialEntry& entry) {
    CredentialsSettingsModel::CredentialCard card;
    card.product = id;
    card.hasCredential = hasCredential;
    // The tint is available when a credential exists and low when not. The same tint colours the
    // surface and the icon fallback; the claudeCode branch may later override both.
    Tint tint = hasCredential ? Palette::available : Palette::low;
    card.surface = {CredentialsSettingsModel::cardCornerRadius, tint, false, true};
    card.icon = {ProviderCatalog::product(id), 30, Font::system(15, FontWeight::medium), tint};
    // While a save runs the label switches to the saving text. The button is enabled only when
    // canSave holds, so it is off both during a save and for a blank field.
    card.save = {entry.isSaving ? tr("Saving") : tr("Save and refresh"), "tray.and.arrow.down",
                 ActionButton::Style::prominentGlass, ActionButton::ControlSize::large, entry.canSave()};
    // Clear is enabled only when a credential is stored and no save is running. The final true
    // marks it destructive.
    card.clear = {tr("Clear"),
                  "trash",
                  ActionButton::Style::glass,
                  ActionButton::ControlSize::large,
                  !entry.isSaving && hasCredential,
                  true};
    card.showsSpinner = entry.isSaving;
    return card;
}

}  // namespace

// Hands back a copy of the untrimmed text and marks the entry busy. Only finishSave sets isSaving
// back to false, so every beginSave needs a matching finishSave.
std::string CredentialEntry::beginSave() {
    isSaving = true;
    return text;
}

void CredentialEntry::finishSave() {
    clearText();
    isSaving = false;
}

// Overwrites every character with zero before clearing. Clearing keeps the buffer, so the secret's
// bytes are replaced rather than left behind.
void CredentialEntry::clearText() {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

bool CredentialEntry::canSave() const { return !isSaving && !trimmedCredential(text).empty(); }

CredentialsSettingsModel CredentialsSettingsModel::make(const Inputs& in) {
    // A product with no entry gets a default one, with empty text and no save running, so its save
    // button starts disabled.
    auto entryOf = [&](ProductID id) {
        auto it = in.entries.find(id);
        return it == in.entries.end() ? CredentialEntry{} : it->second;
    };
    CredentialsSettingsModel m;

    // The claudeCode card exists only while that product is not disabled; otherwise m.claudeCode
    // stays empty.
    if (!in.disabledProductIDs.count(ProductID::claudeCode)) {
        auto card = baseCard(ProductID::claudeCode, in.hasClaudeCodeOAuthToken, entryOf(ProductID::claudeCode));
        card.title = "Claude Code";
        card.badge =
            in.hasClaudeCodeOAuthToken
                ? QuotaStatusBadge{tr("Credential set on this computer"), "checkmark.seal.fill", Palette::available}
                : QuotaStatusBadge{tr("Not set up yet"), "exclamationmark.circle", Palette::low};
        card.caption = tr(platformtext::claudeCodeCredentialCaption);
        // Claude Code's own login is used as it is when nothing is pasted or set; the token
        // itself is never shown.
        using LoginState = ClaudeCodeCredentialsFile::State;
        // The local login changes the card only when no token is set; with a token, the token
        // badge and caption stay. A login state other than found, expired or unreadable also
        // leaves the defaults.
        if (const auto& login = in.claudeCodeLocalLogin; login && !in.hasClaudeCodeOAuthToken) {
            if (login->state == LoginState::found) {
                card.badge = {tr("Login found on this computer"), "checkmark.seal.fill", Palette::available};
                card.surface.tint = Palette::available;
                card.icon.fallbackTint = Palette::available;
                // Only the found state switches the whole card to the available tint. When the
                // login gives no plan name, the text uses a fixed title in its place.
                card.caption = formatText(tr("Using the Claude Code login found on this computer ({plan}), so no "
                                             "token needs pasting; Tallywick only reads it and never refreshes or "
                                             "rewrites it."),
                                          {{"plan", login->planName.value_or("Claude Code")}});
            } else if (login->state == LoginState::expired) {
                card.badge = {tr("Login on this computer expired"), "exclamationmark.circle", Palette::low};
                card.caption =
                    tr("Found the Claude Code login on this computer, but the login expired: run claude "
                       "once to renew it.");
            } else if (login->state == LoginState::unreadable) {
                card.badge = {tr("Login on this computer cannot be read"), "exclamationmark.circle", Palette::low};
                card.caption = login->summary;
            }
        }
        card.fieldPrompt = tr("Paste an access token or the credentials JSON");
        card.guide = {tr("How to get a token"),
                      tr("Any one of these ways works:"),
                      {tr(platformtext::claudeCodeTokenStep1), tr(platformtext::claudeCodeTokenStep2),
                       tr(platformtext::claudeCodeTokenStep3)},
                      tr("When Claude Code is signed in on this computer, ~/.claude/.credentials.json is used as it "
                         "is; pasting is needed only when that file does not exist. Only without any token and "
                         "without a statusLine snapshot does the claude -p probe run (at most once every 24 hours), "
                         "which may use up Claude Code's print-mode quota.")};
        m.claudeCode = std::move(card);
    }

    // The fixed order of the token-plan products, not the user's.
    std::vector<CredentialCard> cards;
    // This is set for any enabled token-plan product, even one the registry gives no guide for. So
    // the section and its header can appear with fewer cards than products, or with none.
    bool anyVisible = false;
    for (auto id : TokenPlanCredentialRegistry::supportedProductIDs()) {
        if (in.disabledProductIDs.count(id)) continue;
        anyVisible = true;
        auto guide = TokenPlanCredentialRegistry::guide(id);
        if (!guide) continue;
        const auto& product = ProviderCatalog::product(id);
        // Configured comes from the store check made in the store-based make. It drives the badge,
        // the tint and whether Clear is enabled.
        bool configured = in.configuredTokenPlanProducts.count(id) > 0;
        auto card = baseCard(id, configured, entryOf(id));
        card.title = product.displayName;
        card.badge = configured ? QuotaStatusBadge{tr("Set up"), "checkmark.seal.fill", Palette::available}
                                : QuotaStatusBadge{tr("To fill in"), "key", Palette::low};
        card.caption = product.vendorName + " · " + guide->credentialLabel;
        card.fieldPrompt = formatText(tr("Paste the {credential}"), {{"credential", guide->credentialLabel}});
        // The console button and its address are set together, and only when the guide has a
        // console address.
        if (guide->consoleURL) {
            card.openConsole = ActionButton{tr("Open the console"), "safari", ActionButton::Style::glass,
                                            ActionButton::ControlSize::large};
            card.consoleURL = guide->consoleURL;
        }
        if (!guide->environmentVariableNames.empty()) {
            std::string names;
            // Names are joined with " / ": two names A and B give "A / B". The result fills the
            // platform's environment-variable line.
            for (const auto& name : guide->environmentVariableNames) names += (names.empty() ? "" : " / ") + name;
            card.environmentVariableLine = formatText(tr(platformtext::environmentVariableLine), {{"names", names}});
        }
        card.guide.title = formatText(tr("How to get the {credential}"), {{"credential", guide->credentialLabel}});
        // Steps are numbered from 1, so the second step becomes "2. " followed by its text.
        for (size_t i = 0; i < guide->steps.size(); ++i) {
            card.guide.lines.push_back(std::to_string(i + 1) + ". " + guide->steps[i]);
        }
        card.guide.privacyNote = guide->privacyNote;
        cards.push_back(std::move(card));
    }
    // The section is left out only when every token-plan product is disabled.
    if (anyVisible) {
        m.tokenPlan = TokenPlanSection{{tr("Token Plan credentials"), tr(platformtext::tokenPlanSectionCaption),
                                        DashboardSectionHeader::Prominence::secondary},
                                       std::move(cards)};
    }

    m.systemLogin.header = {tr("Products that use a system login"),
                            tr("The status comes from the live snapshot; Cursor, Antigravity and others rely on the "
                               "login on this computer."),
                            DashboardSectionHeader::Prominence::secondary};
    for (const auto& product : in.products) {
        // claudeCode and the token-plan products have their own cards, so only the remaining
        // products get a row, in the order of in.products.
        if (product.id == ProductID::claudeCode || isTokenPlanProduct(product.id)) continue;
        std::optional<UsageSnapshot> snapshot;
        if (auto it = in.state.snapshotsByProductID.find(product.id); it != in.state.snapshotsByProductID.end()) {
            snapshot = it->second;
        }
        // A single recorded error for this product is enough. The flag and the snapshot, if any,
        // go to CredentialStatusStyle::resolve, whose result supplies both the status text and the
        // icon tint.
        bool hasError = std::any_of(in.state.errors.begin(), in.state.errors.end(),
                                    [&](const ProviderRefreshError& e) { return e.id() == product.id; });
        ProviderCredentialRow row;
        row.product = product.id;
        row.status = CredentialStatusStyle::resolve(product, snapshot, hasError);
        row.icon = {product, 30, Font::system(15, FontWeight::medium), row.status.tint};
        row.displayName = product.displayName;
        row.methodsLine = product.vendorName;
        if (!product.supportedAuthMethods.empty())
            row.methodsLine += " · " + joined(product.supportedAuthMethods, " · ");
        row.capabilitiesLine = joined(product.capabilities, " · ");
        // Only products in authorizable get the button. While a request runs, the button is
        // disabled and the spinner shows, so a second request cannot start from this row.
        if (in.authorizable.count(product.id)) {
            bool running = in.state.authorizingProductIDs.count(product.id) > 0;
            row.authorize = ActionButton{tr("Request access"), "", ActionButton::Style::glass,
                                         ActionButton::ControlSize::small, !running};
            row.showsSpinner = running;
        }
        row.accessibilityLabel = spokenPair(product.displayName, row.status.text);
        m.systemLogin.rows.push_back(std::move(row));
    }
    return m;
}

CredentialsSettingsModel CredentialsSettingsModel::make(UsageDashboardStore& store,
                                                        const std::map<ProductID, CredentialEntry>& entries) {
    // Gathers every input from the store up front, so make(Inputs) works on a plain copy.
    Inputs in;
    in.products = store.products();
    in.disabledProductIDs = store.providerVisibility().disabledProductIDs();
    in.state = store.state();
    // Authorization is checked for every default catalog product, not only the enabled ones;
    // make(Inputs) uses it only for the rows it builds.
    for (const auto& product : ProviderCatalog::defaultProducts()) {
        if (store.canRequestAuthorization(product.id)) in.authorizable.insert(product.id);
    }
    // A token writer that cannot tell shows the card as not configured rather than failing the tab.
    try {
        in.hasClaudeCodeOAuthToken = store.hasClaudeCodeOAuthToken();
    } catch (const std::exception&) {
        in.hasClaudeCodeOAuthToken = false;
    }
    in.claudeCodeLocalLogin = store.claudeCodeLocalLogin();
    // Disabled token-plan products are never queried, so they never count as configured.
    for (auto id : TokenPlanCredentialRegistry::supportedProductIDs()) {
        if (!in.disabledProductIDs.count(id) && store.hasTokenPlanCredential(id))
            in.configuredTokenPlanProducts.insert(id);
    }
    in.entries = entries;
    return make(in);
}

// The order matters. beginSave marks the entry busy and yields the text, and the blocking store
// call runs. Then the local copy is zeroed, and finishSave zeroes and empties the field and clears
// the busy flag.
void CredentialsSettingsModel::save(UsageDashboardStore& store, ProductID id, CredentialEntry& entry) {
    std::string text = entry.beginSave();
    // Only claudeCode goes to the OAuth token store; every other id is saved as a token-plan
    // credential.
    if (id == ProductID::claudeCode) {
        store.saveClaudeCodeOAuthToken(text);
    } else {
        store.saveTokenPlanCredential(text, id);
    }
    std::fill(text.begin(), text.end(), '\0');
    entry.finishSave();
}

// Unlike save, clear never touches isSaving. It removes the stored credential, then zeroes
// whatever is typed.
void CredentialsSettingsModel::clear(UsageDashboardStore& store, ProductID id, CredentialEntry& entry) {
    if (id == ProductID::claudeCode) {
        store.clearClaudeCodeOAuthToken();
    } else {
        store.clearTokenPlanCredential(id);
    }
    entry.clearText();
}

}  // namespace tallywick

#include "ui/CredentialsSettingsModel.h"

#include <algorithm>

#include "model/PlatformTexts.h"
#include "model/ProviderCatalog.h"
#include "settings/UserSuppliedTokenPlanCredentialStore.h"
#include "presentation/CredentialStatusStyle.h"
#include "presentation/TallywickGlass.h"

namespace tallywick {

namespace {

using Palette = TallywickGlass::StatusPalette;

template <typename E>
std::string joined(const std::vector<E>& values, std::string_view separator) {
    std::string text;
    for (const auto& value : values) {
        if (!text.empty()) text += separator;
        text += displayName(value);
    }
    return text;
}

bool isTokenPlanProduct(ProductID id) {
    const auto& ids = TokenPlanCredentialRegistry::supportedProductIDs();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Header, field and buttons as both card kinds draw them.
CredentialsSettingsModel::CredentialCard baseCard(ProductID id, bool hasCredential, const CredentialEntry& entry) {
    CredentialsSettingsModel::CredentialCard card;
    card.product = id;
    card.hasCredential = hasCredential;
    Tint tint = hasCredential ? Palette::available : Palette::low;
    card.surface = {CredentialsSettingsModel::cardCornerRadius, tint, false, true};
    card.icon = {ProviderCatalog::product(id), 30, Font::system(15, FontWeight::medium), tint};
    card.save = {entry.isSaving ? "保存中" : "保存并刷新", "tray.and.arrow.down", ActionButton::Style::prominentGlass,
                 ActionButton::ControlSize::large, entry.canSave()};
    card.clear = {"清除", "trash", ActionButton::Style::glass, ActionButton::ControlSize::large,
                  !entry.isSaving && hasCredential, true};
    card.showsSpinner = entry.isSaving;
    return card;
}

}  // namespace

std::string CredentialEntry::beginSave() {
    isSaving = true;
    return text;
}

void CredentialEntry::finishSave() {
    clearText();
    isSaving = false;
}

void CredentialEntry::clearText() {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

bool CredentialEntry::canSave() const { return !isSaving && !trimmedCredential(text).empty(); }

CredentialsSettingsModel CredentialsSettingsModel::make(const Inputs& in) {
    auto entryOf = [&](ProductID id) {
        auto it = in.entries.find(id);
        return it == in.entries.end() ? CredentialEntry{} : it->second;
    };
    CredentialsSettingsModel m;

    if (!in.disabledProductIDs.count(ProductID::claudeCode)) {
        auto card = baseCard(ProductID::claudeCode, in.hasClaudeCodeOAuthToken, entryOf(ProductID::claudeCode));
        card.title = "Claude Code";
        card.badge = in.hasClaudeCodeOAuthToken
                         ? QuotaStatusBadge{"已配置本机凭据", "checkmark.seal.fill", Palette::available}
                         : QuotaStatusBadge{"尚未配置", "exclamationmark.circle", Palette::low};
        card.caption = tr(platformtext::claudeCodeCredentialCaption);
        // Claude Code's own login is used as it is when nothing is pasted or set; the token
        // itself is never shown.
        using LoginState = ClaudeCodeCredentialsFile::State;
        if (const auto& login = in.claudeCodeLocalLogin; login && !in.hasClaudeCodeOAuthToken) {
            if (login->state == LoginState::found) {
                card.badge = {"已找到本机登录", "checkmark.seal.fill", Palette::available};
                card.surface.tint = Palette::available;
                card.icon.fallbackTint = Palette::available;
                card.caption = "已找到并使用本机 Claude Code 登录（" + login->planName.value_or("Claude Code") +
                               "），无需粘贴 token；Tallywick 只读取它，不会刷新或改写。";
            } else if (login->state == LoginState::expired) {
                card.badge = {"本机登录已过期", "exclamationmark.circle", Palette::low};
                card.caption = std::string("找到本机 Claude Code 登录，但") + ClaudeCodeCredentialsFile::expiredMessage + "。";
            } else if (login->state == LoginState::unreadable) {
                card.badge = {"本机登录无法读取", "exclamationmark.circle", Palette::low};
                card.caption = login->summary;
            }
        }
        card.fieldPrompt = "粘贴 access token 或 credentials JSON";
        card.guide = {"如何获取 token",
                      "任选一种方式获取：",
                      {tr(platformtext::claudeCodeTokenStep1), tr(platformtext::claudeCodeTokenStep2),
                       tr(platformtext::claudeCodeTokenStep3)},
                      "本机已登录 Claude Code 时直接使用 ~/.claude/.credentials.json，只有该文件不存在时才需要粘贴。"
                      "没有任何 token 且尚无 statusLine 快照时才会运行 claude -p 探测（每 24 小时最多一次），"
                      "可能消耗 Claude Code 的 print 模式额度。"};
        m.claudeCode = std::move(card);
    }

    // The fixed order of the token-plan products, not the user's.
    std::vector<CredentialCard> cards;
    bool anyVisible = false;
    for (auto id : TokenPlanCredentialRegistry::supportedProductIDs()) {
        if (in.disabledProductIDs.count(id)) continue;
        anyVisible = true;
        auto guide = TokenPlanCredentialRegistry::guide(id);
        if (!guide) continue;
        const auto& product = ProviderCatalog::product(id);
        bool configured = in.configuredTokenPlanProducts.count(id) > 0;
        auto card = baseCard(id, configured, entryOf(id));
        card.title = product.displayName;
        card.badge = configured ? QuotaStatusBadge{"已配置", "checkmark.seal.fill", Palette::available}
                                : QuotaStatusBadge{"待填写", "key", Palette::low};
        card.caption = product.vendorName + " · " + guide->credentialLabel;
        card.fieldPrompt = "粘贴 " + guide->credentialLabel;
        if (guide->consoleURL) {
            card.openConsole = ActionButton{"打开控制台", "safari", ActionButton::Style::glass,
                                            ActionButton::ControlSize::large};
            card.consoleURL = guide->consoleURL;
        }
        if (!guide->environmentVariableNames.empty()) {
            std::string names;
            for (const auto& name : guide->environmentVariableNames) names += (names.empty() ? "" : " / ") + name;
            card.environmentVariableLine = formatText(tr(platformtext::environmentVariableLine), {{"names", names}});
        }
        card.guide.title = "如何获取 " + guide->credentialLabel;
        for (size_t i = 0; i < guide->steps.size(); ++i) {
            card.guide.lines.push_back(std::to_string(i + 1) + ". " + guide->steps[i]);
        }
        card.guide.privacyNote = guide->privacyNote;
        cards.push_back(std::move(card));
    }
    if (anyVisible) {
        m.tokenPlan = TokenPlanSection{
            {"Token Plan 凭据", tr(platformtext::tokenPlanSectionCaption), DashboardSectionHeader::Prominence::secondary},
            std::move(cards)};
    }

    m.systemLogin.header = {"系统登录态产品", "状态读取自实时快照；Cursor / Antigravity 等依赖本机登录态。",
                            DashboardSectionHeader::Prominence::secondary};
    for (const auto& product : in.products) {
        if (product.id == ProductID::claudeCode || isTokenPlanProduct(product.id)) continue;
        std::optional<UsageSnapshot> snapshot;
        if (auto it = in.state.snapshotsByProductID.find(product.id); it != in.state.snapshotsByProductID.end()) {
            snapshot = it->second;
        }
        bool hasError = std::any_of(in.state.errors.begin(), in.state.errors.end(),
                                    [&](const ProviderRefreshError& e) { return e.id() == product.id; });
        ProviderCredentialRow row;
        row.product = product.id;
        row.status = CredentialStatusStyle::resolve(product, snapshot, hasError);
        row.icon = {product, 30, Font::system(15, FontWeight::medium), row.status.tint};
        row.displayName = product.displayName;
        row.methodsLine = product.vendorName;
        if (!product.supportedAuthMethods.empty()) row.methodsLine += " · " + joined(product.supportedAuthMethods, " · ");
        row.capabilitiesLine = joined(product.capabilities, " · ");
        if (in.authorizable.count(product.id)) {
            bool running = in.state.authorizingProductIDs.count(product.id) > 0;
            row.authorize = ActionButton{"获取授权", "", ActionButton::Style::glass, ActionButton::ControlSize::small,
                                         !running};
            row.showsSpinner = running;
        }
        row.accessibilityLabel = product.displayName + "，" + row.status.text;
        m.systemLogin.rows.push_back(std::move(row));
    }
    return m;
}

CredentialsSettingsModel CredentialsSettingsModel::make(UsageDashboardStore& store,
                                                        const std::map<ProductID, CredentialEntry>& entries) {
    Inputs in;
    in.products = store.products();
    in.disabledProductIDs = store.providerVisibility().disabledProductIDs();
    in.state = store.state();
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
    for (auto id : TokenPlanCredentialRegistry::supportedProductIDs()) {
        if (!in.disabledProductIDs.count(id) && store.hasTokenPlanCredential(id)) in.configuredTokenPlanProducts.insert(id);
    }
    in.entries = entries;
    return make(in);
}

void CredentialsSettingsModel::save(UsageDashboardStore& store, ProductID id, CredentialEntry& entry) {
    std::string text = entry.beginSave();
    if (id == ProductID::claudeCode) {
        store.saveClaudeCodeOAuthToken(text);
    } else {
        store.saveTokenPlanCredential(text, id);
    }
    std::fill(text.begin(), text.end(), '\0');
    entry.finishSave();
}

void CredentialsSettingsModel::clear(UsageDashboardStore& store, ProductID id, CredentialEntry& entry) {
    if (id == ProductID::claudeCode) {
        store.clearClaudeCodeOAuthToken();
    } else {
        store.clearTokenPlanCredential(id);
    }
    entry.clearText();
}

}  // namespace tallywick

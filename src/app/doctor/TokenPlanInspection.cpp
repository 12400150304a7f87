/*
 * Reports where a Token Plan product's key would come from. It checks the secret store first, then
 * the product's environment variables in the registry's order. The first non-blank value marks the
 * product as having a source. The set-up and credential steps are both the `credentials set`
 * command for the product. For Zhipu it also reports the resolved API host and its source. A host
 * problem there becomes a failureStep, which the doctor prefers over every other next step.
 */
#include "app/doctor/TokenPlanInspection.h"

#include "model/TallywickError.h"
#include "platform/JsonFilePreferences.h"
#include "settings/TokenPlanCredentialRegistry.h"
#include "settings/UserSuppliedTokenPlanCredentialStore.h"
#include "settings/ZhipuHostSettings.h"

namespace tallywick {

namespace {

// A value counts as missing when absent or when only whitespace remains after trimmedCredential.
bool isBlank(const std::optional<std::string>& value) { return !value || trimmedCredential(*value).empty(); }

}  // namespace

TokenPlanInspection::TokenPlanInspection(ProductID product, std::shared_ptr<const EnvironmentProviding> environment,
                                         std::shared_ptr<CredentialStoring> credentialStore)
    : product_(product), environment_(std::move(environment)), credentialStore_(std::move(credentialStore)) {}

LocalFindings TokenPlanInspection::inspect(const RefreshOutcome&) const {
    LocalFindings f = keyFindings();
    // A Zhipu key belongs to one of two services: say which one is asked, and why.
    if (product_ == ProductID::zhipu) {
        // Resolved from the environment and the default preferences file, as the refresh does.
        const auto host = ZhipuHostSettings::resolve(*environment_, JsonFilePreferences::defaultPath(*environment_));
        f.found.push_back("接口主机 " + std::string(ZhipuHostSettings::apiHost(host.host)) + "（" + host.source + "）");
        if (host.problem) {
            f.found.push_back(*host.problem);
            // A fixed step naming the two accepted host values for the variable.
            f.failureStep = "将环境变量 ZHIPU_API_HOST 设为 open.bigmodel.cn 或 api.z.ai，或删除它";
        }
    }
    return f;
}

LocalFindings TokenPlanInspection::keyFindings() const {
    LocalFindings f;
    const std::string id = rawString(product_);
    // Both steps are set before any lookup, so they hold even when the registry knows nothing
    // about the product.
    f.setUpStep = "tallywick credentials set " + id;
    f.credentialStep = f.setUpStep;
    const auto guide = TokenPlanCredentialRegistry::guide(product_);
    const auto account = TokenPlanCredentialRegistry::account(product_);
    // Without a registry guide or account, no finding is added and hasSource stays as
    // default-constructed.
    if (!guide || !account) return f;

    // The secret store wins over the environment, as in the refresh.
    try {
        if (!isBlank(credentialStore_->readSecret(*account))) {
            f.found.push_back("已保存 " + guide->credentialLabel + "（密钥环）");
            f.hasSource = true;
            return f;
        }
    } catch (const std::exception& error) {
        // A throwing secret store is reported but does not end the search; the environment
        // variables are still checked.
        f.found.push_back(keyringUnavailable(error));
    }
    // The first non-blank variable in the guide's order wins, and the later ones are not
    // mentioned.
    for (const auto& name : guide->environmentVariableNames) {
        if (!isBlank(environment_->value(name))) {
            f.found.push_back("环境变量 " + name);
            f.hasSource = true;
            return f;
        }
    }
    std::string names;
    // Variable names are joined with " / ", for example A / B, inside the not-found text.
    for (const auto& name : guide->environmentVariableNames) names += (names.empty() ? "" : " / ") + name;
    f.found.push_back("未找到 " + guide->credentialLabel + "（密钥环、环境变量 " + names + "）");
    return f;
}

}  // namespace tallywick

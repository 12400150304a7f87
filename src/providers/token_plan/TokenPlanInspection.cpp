#include "providers/token_plan/TokenPlanInspection.h"

#include "model/TallywickError.h"
#include "model/Translation.h"
#include "platform/JsonFilePreferences.h"
#include "providers/token_plan/TokenPlanCredentialRegistry.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"
#include "settings/ZhipuHostSettings.h"

namespace tallywick {

namespace {

bool isBlank(const std::optional<std::string>& value) { return !value || trimmedCredential(*value).empty(); }

}  // namespace

TokenPlanInspection::TokenPlanInspection(ProductID product, std::shared_ptr<const EnvironmentProviding> environment,
                                         std::shared_ptr<CredentialStoring> credentialStore)
    : product_(product), environment_(std::move(environment)), credentialStore_(std::move(credentialStore)) {}

LocalFindings TokenPlanInspection::inspect(const RefreshOutcome&) const {
    LocalFindings f = keyFindings();
    // A Zhipu key belongs to one of two services: say which one is asked, and why.
    if (product_ == ProductID::zhipu) {
        const auto host = ZhipuHostSettings::resolve(*environment_, JsonFilePreferences::defaultPath(*environment_));
        f.found.push_back(formatText(tr("API host {host} ({source})"),
                                     {{"host", ZhipuHostSettings::apiHost(host.host)}, {"source", host.source}}));
        if (host.problem) {
            f.found.push_back(*host.problem);
            f.failureStep =
                tr("Set the environment variable ZHIPU_API_HOST to open.bigmodel.cn or api.z.ai, or remove it");
        }
    }
    return f;
}

LocalFindings TokenPlanInspection::keyFindings() const {
    LocalFindings f;
    const std::string id = rawString(product_);
    f.setUpStep = "tallywick credentials set " + id;
    f.credentialStep = f.setUpStep;
    const auto guide = TokenPlanCredentialRegistry::guide(product_);
    const auto account = TokenPlanCredentialRegistry::account(product_);
    if (!guide || !account) return f;

    // The secret store wins over the environment, as in the refresh.
    try {
        if (!isBlank(credentialStore_->readSecret(*account))) {
            f.found.push_back(formatText(tr("{credential} saved (keyring)"), {{"credential", guide->credentialLabel}}));
            f.hasSource = true;
            return f;
        }
    } catch (const std::exception& error) {
        f.found.push_back(keyringUnavailable(error));
    }
    for (const auto& name : guide->environmentVariableNames) {
        if (!isBlank(environment_->value(name))) {
            f.found.push_back(formatText(tr("environment variable {name}"), {{"name", name}}));
            f.hasSource = true;
            return f;
        }
    }
    std::string names;
    for (const auto& name : guide->environmentVariableNames) names += (names.empty() ? "" : " / ") + name;
    f.found.push_back(formatText(tr("{credential} not found (keyring, environment variable {names})"),
                                 {{"credential", guide->credentialLabel}, {"names", names}}));
    return f;
}

}  // namespace tallywick

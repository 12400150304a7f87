#include "providers/grok/GrokSubscriptionUsageProvider.h"

#include "model/Translation.h"
#include "model/VendorHosts.h"

namespace tallywick {

UsageSnapshot GrokSubscriptionUsageProvider::fetchUsage() {
    const std::string web = vendor::grok::consumerWebHost;
    const std::string console = vendor::grok::apiConsoleHost;
    UsageSnapshot s;
    s.product = product_;
    s.planName = "SuperGrok";
    s.subscriptionStatus = SubscriptionStatus::unknown;
    s.authState = AuthState::unavailable(tr("SuperGrok has no stable local API for the usage left yet"));
    s.lastUpdated = clock_->now();
    s.source = SnapshotSource::officialDashboard;
    s.notes = {
        formatText(tr("The SuperGrok subscription's usage is shown in the {web} app; API billing on {console} is a "
                      "different product."),
                   {{"web", web}, {"console", console}}),
        formatText(tr("The official place is {web} Settings → Billing; there is no scriptable subscription usage "
                      "API yet, so no estimate is shown here."),
                   {{"web", web}})};
    s.detailGroups = {{tr("Where to look"),
                       {{tr("Subscription billing"), "https://" + web + " → Settings → Billing"},
                        {tr("API billing (a different product)"), "https://" + console}}}};
    return s;
}

}  // namespace tallywick

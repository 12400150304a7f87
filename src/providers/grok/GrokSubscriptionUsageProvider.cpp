#include "providers/grok/GrokSubscriptionUsageProvider.h"

#include "model/VendorHosts.h"

namespace tallywick {

UsageSnapshot GrokSubscriptionUsageProvider::fetchUsage() {
    const std::string web = vendor::grok::consumerWebHost;
    const std::string console = vendor::grok::apiConsoleHost;
    UsageSnapshot s;
    s.product = product_;
    s.planName = Message::verbatim("SuperGrok");
    s.subscriptionStatus = SubscriptionStatus::unknown;
    s.authState = AuthState::unavailable(Message::of("SuperGrok has no stable local API for the usage left yet"));
    s.lastUpdated = clock_->now();
    s.source = SnapshotSource::officialDashboard;
    s.notes = {
        Message::of("The SuperGrok subscription's usage is shown in the {web} app; API billing on {console} is a "
                    "different product.",
                    {{"web", web}, {"console", console}}),
        Message::of("The official place is {web} Settings → Billing; there is no scriptable subscription usage "
                    "API yet, so no estimate is shown here.",
                    {{"web", web}})};
    // The places are the vendor's own addresses and menu names, as its site shows them.
    s.detailGroups = {
        {Message::of("Where to look"),
         {{Message::of("Subscription billing"), Message::verbatim("https://" + web + " → Settings → Billing")},
          {Message::of("API billing (a different product)"), Message::verbatim("https://" + console)}}}};
    return s;
}

}  // namespace tallywick

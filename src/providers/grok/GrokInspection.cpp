#include "providers/grok/GrokInspection.h"

#include "model/Translation.h"
#include "model/VendorHosts.h"

namespace tallywick {

LocalFindings GrokInspection::inspect(const RefreshOutcome&) const {
    LocalFindings f;
    f.found.push_back(tr("SuperGrok has no local or API source for its limits to read"));
    f.setUpStep = formatText(tr("See the subscription's limits at {host} → Settings → Billing"),
                             {{"host", vendor::grok::consumerWebHost}});
    return f;
}

}  // namespace tallywick

/*
 * Gives Grok a fixed finding that no local or interface quota source exists, with a set-up step
 * naming its billing page, whatever the refresh returned.
 */
#include "app/doctor/GrokInspection.h"

#include "model/VendorHosts.h"

namespace tallywick {

LocalFindings GrokInspection::inspect(const RefreshOutcome&) const {
    LocalFindings f;
    f.found.push_back("SuperGrok 没有可读取的本机或接口额度来源");
    f.setUpStep = std::string("在 ") + vendor::grok::consumerWebHost + " → Settings → Billing 查看订阅额度";
    return f;
}

}  // namespace tallywick

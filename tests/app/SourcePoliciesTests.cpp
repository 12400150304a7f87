#include <gtest/gtest.h>

#include <algorithm>

#include "app/StoreFactory.h"
#include "model/VendorHosts.h"
#include "platform/Environment.h"

namespace tallywick {
namespace {

// A product without a policy would have no hosts: its fetches would count as local, and every
// process would ask its vendor at every refresh, without spacing or back-off.
TEST(SourcePolicies, EveryProductHasOneAndEveryRemoteOneIsSpaced) {
    MapEnvironment environment{{"HOME", "/nonexistent-home"}};
    auto policies = makeSourcePolicies(environment, nullptr);
    for (ProductID id : allCases<ProductID>()) {
        SCOPED_TRACE(rawString(id));
        auto it = policies.find(id);
        ASSERT_NE(it, policies.end());
        EXPECT_FALSE(it->second.endpointName.empty());
        if (!it->second.remoteHosts.empty()) EXPECT_GE(it->second.spacing.count(), 60);
    }
}

TEST(SourcePolicies, NameEveryHostAProductMayCall) {
    MapEnvironment environment{{"HOME", "/nonexistent-home"}};
    auto policies = makeSourcePolicies(environment, nullptr);
    struct Case {
        ProductID product;
        const char* host;
    };
    for (const Case& c :
         {Case{ProductID::claudeCode, vendor::claude::apiHost}, Case{ProductID::codex, vendor::codex::chatGPTHost},
          Case{ProductID::cursor, vendor::cursor::apiHost}, Case{ProductID::cursor, vendor::cursor::webHost},
          Case{ProductID::kimi, "api.kimi.com"}, Case{ProductID::zhipu, vendor::zhipu::apiHost},
          Case{ProductID::zhipu, vendor::zhipu::internationalAPIHost}, Case{ProductID::miniMax, "api.minimaxi.com"},
          Case{ProductID::xiaomiMimo, vendor::mimo::platformHost}}) {
        const auto& hosts = policies.at(c.product).remoteHosts;
        EXPECT_NE(std::find(hosts.begin(), hosts.end(), c.host), hosts.end()) << rawString(c.product) << " " << c.host;
    }
}

}  // namespace
}  // namespace tallywick

#include <gtest/gtest.h>

#include <set>

#include "model/Translation.h"
#include "platform/Environment.h"
#include "presentation/MessageText.h"
#include "providers/ProductModule.h"
#include "providers/ProviderCatalog.h"
#include "providers/SourcePolicy.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;

// Every product has every part of its record: a product added to ProductID without a module,
// or a module whose parts give nothing, fails here and not silently in use (a product without
// a refresh policy would ask its vendor at every refresh, unspaced).
TEST(ProductRegistry, EveryProductHasACompleteModuleInCatalogueOrder) {
    const auto& modules = productModules();
    ASSERT_EQ(modules.size(), allCases<ProductID>().size());
    MapEnvironment environment{{"HOME", "/nonexistent-home"}};
    ProductModuleServices services;
    services.environment = std::make_shared<MapEnvironment>(MapEnvironment{{"HOME", "/nonexistent-home"}});
    std::set<std::string> monograms;
    const TimePoint now = TimePoint{} + std::chrono::seconds(1'800'000'000);
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const auto& module = modules[i];
        SCOPED_TRACE(rawString(module.id));
        EXPECT_EQ(module.id, allCases<ProductID>()[i]);
        EXPECT_EQ(&productModule(module.id), &module);

        const auto descriptor = module.descriptor();
        EXPECT_EQ(descriptor.id, module.id);
        EXPECT_EQ(ProviderCatalog::product(module.id).id, module.id);
        EXPECT_FALSE(descriptor.displayName.empty());

        ASSERT_NE(module.monogram, nullptr);
        EXPECT_TRUE(monograms.insert(module.monogram()).second) << "monogram used twice";

        const SourcePolicy policy = module.refreshPolicy(environment, nullptr);
        EXPECT_FALSE(policy.endpointName.empty());
        if (!policy.remoteHosts.empty()) EXPECT_GE(policy.spacing, 60s);

        const auto demo = module.demoReading(descriptor, now);
        EXPECT_EQ(demo.id(), module.id);
        EXPECT_FALSE(demo.windows.empty());
        EXPECT_TRUE(demo.summaryRemainingRatio().has_value());

        if (module.credential) {
            EXPECT_FALSE(module.credential->account.empty());
            const auto guide = module.credential->guide();
            EXPECT_FALSE(guide.credentialLabel.empty());
            EXPECT_FALSE(guide.environmentVariableNames.empty());
        }

        auto inspection = module.makeInspection(services);
        ASSERT_NE(inspection, nullptr);
        EXPECT_EQ(inspection->product(), module.id);
    }
}

// A demonstration reading kept by a Chinese process reads in English in an English one: it
// holds messages, not sentences.
TEST(ProductRegistry, DemoReadingsAreFactsThatReadInEitherLanguage) {
    const TimePoint now = TimePoint{} + std::chrono::seconds(1'800'000'000);
    for (const auto& module : productModules()) {
        SCOPED_TRACE(rawString(module.id));
        const auto demo = module.demoReading(module.descriptor(), now);
        for (const auto& window : demo.windows) {
            EXPECT_FALSE(window.title.empty());
            const std::string id = demo.windowId(window);
            EXPECT_EQ(id.rfind(rawString(module.id) + ":", 0), 0u) << id;
        }
        MessageCatalog::use(Language::english);
        std::vector<std::string> english;
        for (const auto& window : demo.windows) english.push_back(textOf(window.title));
        MessageCatalog::use(Language::chinese);
        for (std::size_t i = 0; i < english.size(); ++i) {
            for (unsigned char c : english[i]) EXPECT_LT(c, 0x80) << english[i];
        }
    }
}

}  // namespace
}  // namespace tallywick

#include "providers/cursor/CursorModule.h"

#include "model/Translation.h"
#include "model/VendorHosts.h"
#include "providers/FixtureUsageProvider.h"
#include "providers/cursor/CursorInspection.h"
#include "providers/cursor/CursorWiring.h"

namespace tallywick {

namespace {

using namespace std::chrono_literals;
using K = QuotaWindowKind;
using U = MetricUnit;

ProductDescriptor descriptor() {
    using M = AuthMethod;
    using C = ProviderCapability;
    return {ProductID::cursor,
            "Cursor",
            "Anysphere",
            "Cursor",
            "cursorarrow.click",
            "provider-cursor",
            {M::systemSession, M::webOAuth},
            {C::monthlyQuota, C::requestUsage, C::subscriptionPlan, C::experimentalSessionProbe}};
}

SourcePolicy refreshPolicy(const EnvironmentProviding& environment, std::shared_ptr<TokenPlanCredentialManaging>) {
    // The login's account and expiry, not its file: Cursor writes its database all the time,
    // which says nothing about whose login it holds. A sign-in (as another account, or the
    // same one anew) lifts a stop that a refused login left.
    auto logins = makeDefaultCursorCredentials(environment);
    return {{vendor::cursor::apiHost, vendor::cursor::webHost}, 1min, tr("Cursor usage API"), [logins] {
                try {
                    return cursorLoginFingerprint(logins->loadCredentials());
                } catch (const std::exception&) {
                    return std::string(SourcePolicy::unknownCredential);
                }
            }};
}

ProviderPointer makeProvider(const ProductModuleServices& services) {
    return makeDefaultCursorProvider(*services.environment, services.transport);
}

UsageSnapshot demoReading(const ProductDescriptor& product, TimePoint now) {
    return demoSnapshot(product, now, Message::verbatim("Pro"),
                        {{K::monthly, Message::of("Fast requests"), 500, 221, U::requests, 14 * 24h}},
                        demoNoteOnLogins());
}

InspectionPointer makeInspection(const ProductModuleServices& services) {
    return std::make_shared<CursorInspection>(services.environment);
}

}  // namespace

ProductModule cursorModule() {
    return {ProductID::cursor, descriptor,    [] { return std::string("Cu"); },
            refreshPolicy,     std::nullopt,  makeProvider,
            demoReading,       makeInspection};
}

}  // namespace tallywick

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/AppClock.h"
#include "model/ProductDescriptor.h"
#include "model/UsageSnapshot.h"
#include "platform/CredentialStoring.h"
#include "platform/Environment.h"
#include "platform/HttpTransport.h"
#include "providers/ProductInspection.h"
#include "providers/SourcePolicy.h"
#include "providers/TokenUsageProviding.h"
#include "providers/token_plan/TokenPlanCredentialRegistry.h"

namespace tallywick {

class TokenPlanCredentialManaging;

// The program's shared services, from which a module builds its live parts.
struct ProductModuleServices {
    std::shared_ptr<const EnvironmentProviding> environment;
    std::shared_ptr<HttpTransport> transport;
    std::shared_ptr<const AppClock> clock;
    // The application's secret store (Secret Service).
    std::shared_ptr<CredentialStoring> secrets;
    // The pasted keys of the products that take one.
    std::shared_ptr<TokenPlanCredentialManaging> pastedKeys;
    // False: Claude Code's print-mode probe is never started (`tallywick doctor`).
    bool allowsClaudeCodeProbe = true;
};

// A key the user pastes: the secret-store account it is kept under, and what the settings and
// `credentials` show beside it (its name, console, environment variables, steps, privacy note).
struct CredentialDescription {
    std::string account;
    TokenPlanCredentialGuide (*guide)();
};

// Everything the rest of the program knows about one product. Each vendor folder exports one;
// productModules() lists them. A product lacking a part is a build error (the members are
// required) or a failure of the registry's test (a part that returns nothing).
struct ProductModule {
    ProductID id;
    // The catalogue entry, made in the language in use.
    ProductDescriptor (*descriptor)();
    // The letters drawn where the product has no image of its own, in the language in use.
    std::string (*monogram)();
    // How the product's source is asked: the hosts it may call, their spacing, the credential's
    // fingerprint.
    SourcePolicy (*refreshPolicy)(const EnvironmentProviding& environment,
                                  std::shared_ptr<TokenPlanCredentialManaging> pastedKeys);
    // The pasted key the product reads, for products that take one.
    std::optional<CredentialDescription> credential;
    // The live provider.
    ProviderPointer (*makeProvider)(const ProductModuleServices& services);
    // A reading as a signed-in user's would look, for demonstrations and screenshots.
    UsageSnapshot (*demoReading)(const ProductDescriptor& product, TimePoint now);
    // What `doctor` looks for on this machine.
    InspectionPointer (*makeInspection)(const ProductModuleServices& services);
};

// The nine products, in the catalogue's order (ProductID's declaration order).
const std::vector<ProductModule>& productModules();
// The module of a product.
const ProductModule& productModule(ProductID id);

}  // namespace tallywick

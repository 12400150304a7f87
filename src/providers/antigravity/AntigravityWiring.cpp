#include "providers/antigravity/AntigravityWiring.h"

#include "platform/CurlHttpTransport.h"
#include "providers/ProviderCatalog.h"
#include "providers/antigravity/AntigravityUsageProvider.h"
#include "providers/antigravity/ProcListeningPortReader.h"

namespace tallywick {

ProviderPointer makeDefaultAntigravityProvider(AntigravitySystemCommands commands, std::filesystem::path procRoot) {
    auto locator = std::make_shared<ProcessAntigravityLanguageServerLocator>(
        &ProcessAntigravityLanguageServerLocator::defaultRunner, std::move(commands),
        std::make_shared<ProcListeningPortReader>(std::move(procRoot)));
    // The language server presents a self-signed certificate; the policy accepts it for
    // 127.0.0.1 and localhost only, and every other host is verified as usual.
    auto transport = std::make_shared<CurlHttpTransport>(CurlHttpTransport::Options{.trustSelfSignedLoopback = true});
    return std::make_shared<AntigravityUsageProvider>(ProviderCatalog::product(ProductID::geminiAntigravity),
                                                      std::move(locator), AntigravityUsageClient(std::move(transport)),
                                                      std::make_shared<SystemClock>());
}

}  // namespace tallywick

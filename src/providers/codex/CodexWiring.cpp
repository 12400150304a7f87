/*
 * Builds the Codex provider from the environment: a rollout source below the sessions directory,
 * plus a live fallback that reads the auth file and asks a client over the given transport. When
 * either path cannot be resolved, the provider gets rollouts only, through a source that reports
 * the resolution problem on each fetch.
 */
#include "providers/codex/CodexWiring.h"

#include "model/TallywickError.h"
#include "model/VendorHosts.h"
#include "providers/ProviderCatalog.h"
#include "providers/codex/CodexAuthFile.h"
#include "providers/codex/CodexUsageProvider.h"
#include "providers/codex/FileSystemCodexRateLimitSource.h"

namespace tallywick {

namespace {

// Stands in when not even the sessions directory can be named (no home directory): every
// fetch reports why, instead of construction failing for all products.
class UnresolvableCodexSource final : public CodexRateLimitSource {
public:
    explicit UnresolvableCodexSource(Message problem) : problem_(std::move(problem)) {}
    // Each load throws the stored problem, so every fetch fails with it.
    CodexRateLimitReading loadLatestReading() override { throw TallywickError(problem_); }

private:
    Message problem_;
};

}  // namespace

ProviderPointer makeDefaultCodexProvider(const EnvironmentProviding& environment,
                                         std::shared_ptr<HttpTransport> transport,
                                         std::shared_ptr<const AppClock> clock, std::string liveUsageURL) {
    const auto& product = ProviderCatalog::product(ProductID::codex);
    std::shared_ptr<CodexRateLimitSource> source;
    std::filesystem::path authFile;
    try {
        source = std::make_shared<FileSystemCodexRateLimitSource>(
            FileSystemCodexRateLimitSource::defaultSessionsDirectory(environment));
        authFile = CodexAuthFile::defaultPath(environment);
    } catch (const TallywickError& error) {
        source = std::make_shared<UnresolvableCodexSource>(error.problem());
        return std::make_shared<CodexUsageProvider>(product, std::move(source));
    }
    // An empty URL, the header's default, selects the vendor's live usage endpoint.
    if (liveUsageURL.empty()) liveUsageURL = vendor::codex::liveUsageURL;
    auto client = std::make_shared<const CodexLiveUsageClient>(std::move(liveUsageURL), std::move(transport));
    return std::make_shared<CodexUsageProvider>(
        product, std::move(source),
        CodexUsageProvider::LiveFallback{std::move(authFile), std::move(client), std::move(clock)});
}

}  // namespace tallywick

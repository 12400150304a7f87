#include "providers/codex/CodexWiring.h"

#include "model/ProviderCatalog.h"
#include "model/TallywickError.h"
#include "providers/codex/CodexUsageProvider.h"
#include "providers/codex/FileSystemCodexRateLimitSource.h"

namespace tallywick {

namespace {

// Stands in when not even the sessions directory can be named (no home directory): every
// fetch reports why, instead of construction failing for all products.
class UnresolvableCodexSource final : public CodexRateLimitSource {
public:
    explicit UnresolvableCodexSource(std::string description) : description_(std::move(description)) {}
    CodexRateLimitReading loadLatestReading() override { throw TallywickError(description_); }

private:
    std::string description_;
};

}  // namespace

ProviderPointer makeDefaultCodexProvider(const EnvironmentProviding& environment) {
    std::shared_ptr<CodexRateLimitSource> source;
    try {
        source = std::make_shared<FileSystemCodexRateLimitSource>(
            FileSystemCodexRateLimitSource::defaultSessionsDirectory(environment));
    } catch (const TallywickError& error) {
        source = std::make_shared<UnresolvableCodexSource>(error.description());
    }
    return std::make_shared<CodexUsageProvider>(ProviderCatalog::product(ProductID::codex), std::move(source));
}

}  // namespace tallywick

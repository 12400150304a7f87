#pragma once

// Shared pieces of the fuzz targets: the input as text, a transport that answers with it, a
// fixed clock, and a private scratch directory for targets that read files.

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/AppClock.h"
#include "model/UsageJson.h"
#include "model/UsageSnapshot.h"
#include "platform/HttpTransport.h"
#include "presentation/MessageText.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Splits one input into answers at the separator line (so one input can carry both answers
// of a product that asks two endpoints); missing parts are empty.
inline std::vector<std::string> parts(std::string_view input, std::size_t count,
                                      std::string_view separator = "\n----\n") {
    std::vector<std::string> result;
    while (result.size() + 1 < count) {
        auto at = input.find(separator);
        if (at == std::string_view::npos) break;
        result.emplace_back(input.substr(0, at));
        input.remove_prefix(at + separator.size());
    }
    result.emplace_back(input);
    result.resize(count);
    return result;
}

// Answers 200 with the body whose key occurs in the URL (else the fallback), like a vendor.
class AnsweringTransport final : public HttpTransport {
public:
    explicit AnsweringTransport(std::map<std::string, std::string> bodies, std::string fallback = {})
        : bodies_(std::move(bodies)), fallback_(std::move(fallback)) {}
    HttpResponse data(const HttpRequest& request) override {
        HttpResponse response;
        response.status = 200;
        response.headers = {{"Content-Type", "application/json"}};
        response.body = fallback_;
        for (const auto& [key, body] : bodies_) {
            if (request.url.find(key) != std::string::npos) response.body = body;
        }
        return response;
    }

private:
    std::map<std::string, std::string> bodies_;
    std::string fallback_;
};

// A saved key for every product.
class SavedCredential final : public TokenPlanCredentialManaging {
public:
    bool hasCredential(ProductID) override { return true; }
    std::optional<std::string> loadCredential(ProductID) override { return "fuzz-key"; }
    void saveCredential(const std::string&, ProductID) override {}
    void clearCredential(ProductID) override {}
};

// 2027-01-15T08:00:00Z, as in the tests.
inline std::shared_ptr<const AppClock> fixedClock() {
    return std::make_shared<FixedClock>(TimePoint{} + Seconds(1'800'000'000));
}

// A directory of this process's own, removed at a normal exit.
inline const std::filesystem::path& scratchDirectory() {
    static const std::filesystem::path directory = [] {
        // Memory-backed when possible: the targets that write files do so on every input.
        std::error_code error;
        const auto base = std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                                           : std::filesystem::temp_directory_path();
        std::string pattern = (base / "tallywick-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        static std::filesystem::path removeAtExit;
        removeAtExit = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return directory;
}

inline void writeFile(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Everything a front end does with a snapshot's texts: the JSON of `status --json` must not
// fail on what a provider put there (strict UTF-8, as nlohmann writes by default).
inline void render(const UsageSnapshot& snapshot) {
    nlohmann::json document = nlohmann::json::array();
    for (const auto& window : snapshot.windows) document.push_back(toJson(window));
    for (const auto& group : snapshot.detailGroups) document.push_back(toJson(group));
    for (const auto& note : snapshot.notes) document.push_back(textOf(note));
    document.push_back(textOf(snapshot.planName));
    for (const auto& window : snapshot.windows) document.push_back(snapshot.windowId(window));
    (void)document.dump();
}

}  // namespace tallywick::fuzz

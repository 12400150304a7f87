#include "app/doctor/ProductInspection.h"

#include "model/TallywickError.h"

namespace tallywick {

namespace {

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

}  // namespace

std::string keyringUnavailable(const std::exception& error) {
    std::string reason = describeError(error);
    if (auto end = reason.find("。"); end != std::string::npos) reason.resize(end);
    return "密钥环不可用：" + reason;
}

std::optional<std::string> RefreshOutcome::problem() const {
    if (errorMessage) return errorMessage;
    if (snapshot && !hasFigures() && !snapshot->notes.empty()) return snapshot->notes.front();
    return std::nullopt;
}

bool RefreshOutcome::isCredentialProblem() const {
    if (errorMessage) {
        // ProviderError.authenticationRequired, and the expired logins and cookies the
        // adapters name as such.
        return contains(*errorMessage, "配置登录态或凭据") || contains(*errorMessage, "登录已过期") ||
               contains(*errorMessage, "已失效");
    }
    if (snapshot && !hasFigures()) {
        auto kind = snapshot->authState.kind();
        return kind == AuthState::Case::needsLogin || kind == AuthState::Case::needsAPIKey;
    }
    return false;
}

bool RefreshOutcome::isTransportProblem() const { return errorMessage && contains(*errorMessage, " 请求失败："); }

}  // namespace tallywick

#include "model/AuthState.h"

namespace tallywick {

std::string AuthState::displayName() const {
    switch (case_) {
        case Case::authenticated: return "已通过" + std::string(tallywick::displayName(method_));
        case Case::needsLogin: return "需要" + std::string(tallywick::displayName(method_));
        case Case::unavailable: return "不可用";
        case Case::failed: return "认证失败";
        case Case::needsAPIKey: return "需要 API Key";
    }
    return "";
}

std::string_view AuthState::caseName() const {
    switch (case_) {
        case Case::authenticated: return "authenticated";
        case Case::needsLogin: return "needsLogin";
        case Case::unavailable: return "unavailable";
        case Case::failed: return "failed";
        case Case::needsAPIKey: return "needsAPIKey";
    }
    return "";
}

bool AuthState::operator==(const AuthState& other) const {
    if (case_ != other.case_) return false;
    switch (case_) {
        case Case::authenticated:
        case Case::needsLogin: return method_ == other.method_;
        case Case::unavailable:
        case Case::failed: return text_ == other.text_;
        case Case::needsAPIKey: return true;
    }
    return false;
}

}  // namespace tallywick

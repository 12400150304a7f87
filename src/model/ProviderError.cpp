#include "model/ProviderError.h"

namespace tallywick {

ProviderError ProviderError::authenticationRequired(ProductID product) {
    return ProviderError(Case::authenticationRequired, product, {}, {},
                         "需要为 " + rawString(product) + " 配置登录态或凭据");
}

ProviderError ProviderError::unsupportedCapability(ProductID product, ProviderCapability capability) {
    return ProviderError(Case::unsupportedCapability, product, {}, capability,
                         rawString(product) + " 暂不支持" + std::string(displayName(capability)));
}

ProviderError ProviderError::transportFailed(ProductID product, const std::string& message) {
    return ProviderError(Case::transportFailed, product, message, {}, rawString(product) + " 请求失败：" + message);
}

ProviderError ProviderError::parsingFailed(ProductID product, const std::string& message) {
    return ProviderError(Case::parsingFailed, product, message, {}, rawString(product) + " 解析失败：" + message);
}

}  // namespace tallywick

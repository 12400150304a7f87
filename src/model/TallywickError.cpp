#include "model/TallywickError.h"

namespace tallywick {

std::string describeError(const std::exception& error) {
    if (auto* ours = dynamic_cast<const TallywickError*>(&error)) {
        return ours->description();
    }
    std::string text = error.what();
    return text.empty() ? std::string("未知错误") : text;
}

}  // namespace tallywick

#include "model/TallywickError.h"

#include "model/Translation.h"

namespace tallywick {

std::string describeError(const std::exception& error) {
    if (auto* ours = dynamic_cast<const TallywickError*>(&error)) {
        return ours->description();
    }
    std::string text = error.what();
    return text.empty() ? tr("Unknown error") : text;
}

std::string describeCurrentException() {
    try {
        throw;
    } catch (const std::exception& e) {
        return describeError(e);
    } catch (...) {
        return tr("Unknown error");
    }
}

}  // namespace tallywick

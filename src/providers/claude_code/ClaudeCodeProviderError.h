#pragma once

#include "model/ProviderError.h"

namespace tallywick {

// `failure` reading as `problem` instead of one of ProviderError's own sentences, with its
// kind, code and detail unchanged. For the Claude Code failures that are no failed request
// and no missing login, yet must tell the store and the doctor what kind they are: an expired
// local login, an unusable login file, a failure with the statusLine hint after it.
inline ProviderError reworded(ProviderError failure, Message problem) {
    // The sentence lives in the TallywickError part alone.
    static_cast<TallywickError&>(failure) = TallywickError(std::move(problem));
    return failure;
}

}  // namespace tallywick

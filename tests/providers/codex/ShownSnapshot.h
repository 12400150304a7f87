#pragma once

#include "model/UsageSnapshot.h"
#include "presentation/MessageText.h"

namespace tallywick::test {

// The snapshot as a user reads it: every text drawn in the language and format context in use
// and kept as it was drawn, so that a whole snapshot compares with one written in plain texts.
inline UsageSnapshot shown(UsageSnapshot snapshot) {
    auto draw = [](Message& message) { message = Message::verbatim(textOf(message)); };
    draw(snapshot.planName);
    for (auto& window : snapshot.windows) draw(window.title);
    for (auto& note : snapshot.notes) draw(note);
    for (auto& group : snapshot.detailGroups) {
        draw(group.title);
        for (auto& item : group.items) {
            draw(item.title);
            draw(item.value);
        }
    }
    return snapshot;
}

}  // namespace tallywick::test

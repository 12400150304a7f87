/*
 * Builds errors that keep a message, and turns any exception into readable text or a message,
 * falling back to "Unknown error" when there is no text. plainText draws a message with only the
 * catalogue and the message's own values; the TallywickError constructor uses it to fix what() in
 * the language in use when the error is made.
 */
#include "model/TallywickError.h"

#include "model/Translation.h"

namespace tallywick {

TallywickError::TallywickError(Message problem)
    : std::runtime_error(plainText(problem)), problem_(std::move(problem)) {}

std::string describeError(const std::exception& error) {
    if (auto* ours = dynamic_cast<const TallywickError*>(&error)) {
        return ours->description();
    }
    std::string text = error.what();
    return text.empty() ? tr("Unknown error") : text;
}

std::string describeCurrentException() {
    try {
        // Rethrows the exception in flight; with none in flight, std::terminate is called.
        throw;
    } catch (const std::exception& e) {
        return describeError(e);
    } catch (...) {
        return tr("Unknown error");
    }
}

Message errorMessage(const std::exception& error) {
    if (auto* ours = dynamic_cast<const TallywickError*>(&error)) return ours->problem();
    std::string text = error.what();
    return text.empty() ? Message::of("Unknown error") : Message::verbatim(text);
}

Message currentExceptionMessage() {
    try {
        throw;
    } catch (const std::exception& e) {
        return errorMessage(e);
    } catch (...) {
        return Message::of("Unknown error");
    }
}

std::string plainText(const Message& message) {
    if (message.empty()) return {};
    if (message.isVerbatim()) return message.id();
    std::string pattern;
    if (message.count()) {
        // A negative count picks its form by its magnitude, so −1 takes the singular.
        pattern = trn(message.id().c_str(), message.plural().c_str(),
                      static_cast<unsigned long>(*message.count() < 0 ? -*message.count() : *message.count()));
    } else if (!message.context().empty()) {
        pattern = trc(message.context().c_str(), message.id().c_str());
    } else {
        pattern = tr(message.id().c_str());
    }
    std::string result = pattern;
    auto fill = [&](const std::string& name, const std::string& value) {
        const std::string placeholder = "{" + name + "}";
        for (auto at = result.find(placeholder); at != std::string::npos;
             at = result.find(placeholder, at + value.size())) {
            result.replace(at, placeholder.size(), value);
        }
    };
    for (const auto& [name, value] : message.values()) {
        switch (value.kind) {
            case MessageValue::Kind::text:
                fill(name, value.text);
                break;
            case MessageValue::Kind::message:
                fill(name, value.message ? plainText(*value.message) : std::string());
                break;
            case MessageValue::Kind::integer:
            case MessageValue::Kind::count:
            case MessageValue::Kind::money:
            case MessageValue::Kind::duration:
                fill(name, std::to_string(value.number));
                break;
            case MessageValue::Kind::dateTime:
                fill(name, formatInternetDateTime(value.time));
                break;
        }
    }
    // A message with a count but no value named "count" still gets {count} filled; a value of that
    // name was already filled by the loop above.
    if (message.count() && !message.value("count")) fill("count", std::to_string(*message.count()));
    return result;
}

}  // namespace tallywick

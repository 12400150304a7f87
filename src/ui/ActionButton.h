#pragma once

#include <optional>
#include <string>

namespace tallywick {

// A button as the screens ask for it; the renderer maps the style and size to its toolkit.
struct ActionButton {
    enum class Style {
        prominentGlass,  // the filled glass button of the main action
        glass,           // the plain glass button
        plain,           // a borderless button
    };
    enum class ControlSize { small, regular, large };

    std::string label;
    std::string systemImage;  // empty: a text-only button
    Style style = Style::glass;
    ControlSize controlSize = ControlSize::regular;
    bool isEnabled = true;
    bool isDestructive = false;
    std::optional<std::string> tooltip;

    bool operator==(const ActionButton&) const = default;
};

// A link that opens an address (a web page or a mail draft).
struct LinkButton {
    std::string label;
    std::string url;

    bool operator==(const LinkButton&) const = default;
};

}  // namespace tallywick

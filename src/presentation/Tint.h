#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "presentation/Color.h"

namespace tallywick {

// The toolkit's neutral text colours; the renderer knows their values.
enum class LabelColor { primary, secondary, tertiary };

// What an icon or a text is coloured with: a palette colour or a neutral label colour,
// drawn at some opacity.
class Tint {
public:
    // Primary, the normal text colour.
    Tint() : value_(LabelColor::primary) {}
    // Implicit, so a palette colour can be passed wherever a tint is asked for.
    Tint(Color color) : value_(color) {}       // NOLINT(google-explicit-constructor)
    Tint(LabelColor label) : value_(label) {}  // NOLINT(google-explicit-constructor)

    static Tint primary() { return LabelColor::primary; }
    static Tint secondary() { return LabelColor::secondary; }
    static Tint tertiary() { return LabelColor::tertiary; }

    std::optional<Color> color() const {
        if (auto c = std::get_if<Color>(&value_)) return *c;
        return std::nullopt;
    }
    std::optional<LabelColor> label() const {
        if (auto l = std::get_if<LabelColor>(&value_)) return *l;
        return std::nullopt;
    }
    bool isLabel(LabelColor label) const { return this->label() == label; }

    // Extra opacity applied on top of a label colour; palette colours carry their own.
    double labelOpacity() const { return labelOpacity_; }

    // The tint drawn at `factor` of its opacity.
    Tint withOpacity(double factor) const {
        if (auto c = color()) return c->withOpacity(factor);
        Tint result = *this;
        double value = labelOpacity_ * factor;
        result.labelOpacity_ = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
        return result;
    }

    bool operator==(const Tint&) const = default;

private:
    std::variant<Color, LabelColor> value_;
    double labelOpacity_ = 1.0;
};

}  // namespace tallywick

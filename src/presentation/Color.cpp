#include "presentation/Color.h"

#include <algorithm>
#include <cmath>

namespace tallywick {

Color Color::withOpacity(double factor) const {
    double value = opacity * factor;
    // A NaN factor would poison every later blend; treat it as fully transparent.
    if (std::isnan(value)) value = 0;
    return {light, dark, std::clamp(value, 0.0, 1.0)};
}

}  // namespace tallywick

#pragma once

#include <array>
#include <optional>

#include "model/Enumerations.h"
#include "presentation/Color.h"

namespace tallywick {

// The application's named colours.
struct TallywickGlass {
    static constexpr Color brand{RGB::hex(0x206595), RGB::hex(0x88C0D0)};
    static constexpr Color sidebar{RGB::hex(0xF3F3F3), RGB::hex(0x141414)};
    static constexpr Color editor{RGB::hex(0xFCFCFC), RGB::hex(0x181818)};
    static constexpr Color selectionOverlay{RGB::hex(0x000000), RGB::hex(0xFFFFFF), 0.08};
    static constexpr Color textPrimary{RGB::hex(0x141414), RGB::hex(0xE4E4E4), 0.92};
    static constexpr Color textSecondary{RGB::hex(0x141414), RGB::hex(0xE4E4E4), 0.55};

    // Window background: a top-to-bottom gradient from `sidebar` to `editor` under the
    // regular material at this opacity.
    static constexpr double backgroundMaterialOpacity = 0.35;

    // One colour per quota state, and the ramp that shades a remaining fraction.
    struct StatusPalette {
        static constexpr Color available{RGB::hex(0x5E8C4F), RGB::hex(0xA3BE8C)};
        static constexpr Color low{RGB::hex(0xB08A3E), RGB::hex(0xEBCB8B)};
        static constexpr Color constrained{RGB::hex(0xB05A3C), RGB::hex(0xD08770)};
        static constexpr Color depleted{RGB::hex(0xA33D48), RGB::hex(0xBF616A)};
        static constexpr Color unknown = brand;

        struct Stop {
            double position;
            RGB light;
            RGB dark;
        };

        // From full to empty.
        static constexpr std::array<Stop, 5> spectrum{{
            {1.0, RGB::hex(0x5E8C4F), RGB::hex(0xA3BE8C)},
            {0.5, RGB::hex(0x5E8C4F), RGB::hex(0xA3BE8C)},
            {0.25, RGB::hex(0xB08A3E), RGB::hex(0xEBCB8B)},
            {0.1, RGB::hex(0xB05A3C), RGB::hex(0xD08770)},
            {0.0, RGB::hex(0xA33D48), RGB::hex(0xBF616A)},
        }};

        static Color color(QuotaState state);
        // The ramp colour for a remaining fraction: green down to half, then amber at 25 %,
        // orange at 10 % and red at 0 %. Out-of-range values are clamped, NaN counts as 0,
        // an absent ratio gives `unknown`.
        static Color fill(std::optional<double> remaining);
    };
};

}  // namespace tallywick

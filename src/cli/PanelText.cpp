#include "cli/PanelText.h"

#include "model/Translation.h"
#include "presentation/TallywickGlass.h"

namespace tallywick::cli {

std::string paceText(const QuotaPacePresentation& pace, const Terminal& t) {
    // The sentence dimmed around the state, which takes the pace's colour.
    const std::string sentence = tr("Pace: {state}");
    const auto at = sentence.find("{state}");
    auto dimmed = [&](const std::string& part) { return part.empty() ? part : t.dim(part); };
    std::string text = at == std::string::npos ? dimmed(sentence + " ") + t.paint(pace.stateText, pace.tint)
                                               : dimmed(sentence.substr(0, at)) + t.paint(pace.stateText, pace.tint) +
                                                     dimmed(sentence.substr(at + std::string_view("{state}").size()));
    if (pace.forecastText) text += t.dim(" · ") + *pace.forecastText;
    return text;
}

namespace {

constexpr int rowWidth = 56;
constexpr int barWidth = 40;

std::string renderRow(const MenuBarProductRow& row, const Terminal& t) {
    std::string marker = row.isMostConstrained ? t.paint("▶ ", row.needleColor) : "  ";
    std::string left = t.bold(row.displayName) + "  " + t.dim(row.planName);
    int leftWidth = displayWidth(row.displayName) + 2 + displayWidth(row.planName);
    if (row.authMarker) {
        left += "  " + t.paint("[" + row.authMarker->tooltip + "]", row.authMarker->tint);
        leftWidth += 4 + displayWidth(row.authMarker->tooltip);
    }
    std::string needle = row.needleIcon ? "! " + row.needleText : row.needleText;
    int gap = std::max(2, rowWidth - leftWidth - displayWidth(needle));
    // Numbers kept from an earlier refresh are dimmed, as in the tray.
    std::string figure = row.isStale ? t.dim(needle) : t.bold(t.paint(needle, row.needleColor));
    std::string out = marker + left + std::string(static_cast<size_t>(gap), ' ') + figure + "\n";
    if (row.showsSubline()) out += "  " + t.dim(row.subline) + "\n";
    const auto& bar = row.progressBar;
    out += "  " + t.bar(bar.ratio, bar.fillColor(false), barWidth) + "\n";
    if (row.pace) out += "  " + paceText(*row.pace, t) + "\n";
    return out;
}

}  // namespace

std::string renderPanel(const MenuBarPanelModel& panel, const Terminal& t) {
    std::string out = t.bold(panel.title);
    if (panel.attentionBadge) out += "  " + t.paint("[" + panel.attentionBadge->text + "]", panel.attentionBadge->tint);
    out += "\n" + t.dim(panel.metaLine) + "\n\n";

    switch (panel.content) {
        case MenuBarPanelModel::Content::empty:
        case MenuBarPanelModel::Content::noBalance:
            out += t.bold(panel.placeholder->title) + "\n" + panel.placeholder->caption + "\n";
            break;
        case MenuBarPanelModel::Content::list:
            for (size_t i = 0; i < panel.rows.size(); ++i) {
                if (i > 0) out += "\n";
                out += renderRow(panel.rows[i], t);
            }
            break;
    }

    if (panel.errorBanner) {
        const auto& banner = *panel.errorBanner;
        // Every failing product with its message, where the tray has room for the first only.
        out += "\n" + t.paint("⚠ " + banner.headline, banner.iconTint) + "\n";
        for (const auto& detail : banner.details) out += "  " + detail + "\n";
    }
    if (panel.pendingLink) {
        // The panel's link opens the dashboard on the first pending product; here, the
        // command that tells, per product, what was found and the step that connects it.
        out += "\n" + t.dim(formatText(tr("{label}: tallywick doctor"), {{"label", panel.pendingLink->label}})) + "\n";
    } else if (panel.errorBanner) {
        out += "\n" + t.dim(tr("Check each product's connection: tallywick doctor")) + "\n";
    }
    return out;
}

}  // namespace tallywick::cli

/*
 * Refreshes one product and prints the dashboard's detail card for it as terminal text. runDetail
 * selects the product in the dashboard model, refreshes it, and builds the window model with the
 * technical card open. It then renders either the full detail, the pending card, or an error for a
 * hidden product. Layout uses a fixed card width: callers pass display widths separately from the
 * painted strings, because paint, bold and dim may add escape codes that take up no columns.
 */
#include <unistd.h>

#include <algorithm>
#include <ostream>

#include "cli/CommandContext.h"

#include "cli/PanelText.h"
#include "cli/ProductStates.h"
#include "model/Translation.h"
#include "presentation/MessageText.h"
#include "providers/ProviderCatalog.h"
#include "ui/DashboardWindowModel.h"

namespace tallywick::cli {

namespace {

// Used by spread for right alignment; barWidth sets the width of every progress bar.
constexpr int cardWidth = 60;
constexpr int barWidth = 40;

std::string badge(const QuotaStatusBadge& b, const Terminal& t) { return t.paint("[" + b.text + "]", b.tint); }

// `left` and `right` on one line, `right` flush with the card's right edge.
std::string spread(const std::string& left, int leftWidth, const std::string& right, int rightWidth, int indent = 0) {
    // The gap never drops below two spaces, so an overlong left part pushes the right part past
    // the edge rather than touching it. For example, an indent of 2, a left width of 20 and a
    // right width of 12 give a gap of 26.
    int gap = std::max(2, cardWidth - indent - leftWidth - rightWidth);
    return std::string(static_cast<size_t>(indent), ' ') + left + std::string(static_cast<size_t>(gap), ' ') + right;
}

std::string header(const DashboardSectionHeader& h, const Terminal& t) {
    return t.bold(h.title) + "  " + t.dim(h.caption) + "\n";
}

// Title-value lines with the values in one column.
std::string infoLines(const std::vector<InfoLine>& lines, const Terminal& t, int indent) {
    int column = 0;
    // The column is the display width of the widest title, so titles of 8 and 12 columns are both
    // padded to 12.
    for (const auto& line : lines) column = std::max(column, displayWidth(line.title));
    std::string out;
    for (const auto& line : lines) {
        out += std::string(static_cast<size_t>(indent), ' ') + t.dim(padRight(line.title, column)) + "  " + line.value +
               "\n";
    }
    return out;
}

std::string renderWindow(const QuotaWindowRowModel& row, const Terminal& t) {
    std::string title = t.bold(row.title);
    int titleWidth = displayWidth(row.title);
    if (row.tag) {
        title += "  " + t.paint("[" + *row.tag + "]", row.tagTint);
        // The 4 counts the two spaces and the two brackets that the painted string adds around the
        // tag.
        titleWidth += 4 + displayWidth(*row.tag);
    }
    std::string percent = t.paint(row.percentText, row.percentTint);
    if (row.isMostConstrained) percent = t.bold(percent);
    std::string right = percent + "  " + badge(row.badge, t);
    // The 4 counts the two separating spaces and the badge's brackets, matching what badge and the
    // concatenation add.
    int rightWidth = displayWidth(row.percentText) + 4 + displayWidth(row.badge.text);

    std::string out = spread(title, titleWidth, right, rightWidth, 2) + "\n";
    out += "  " + t.dim(row.kindAndUnit) + "\n";
    out += "  " + t.bar(row.progressBar.ratio, row.progressBar.fillColor(false), barWidth) + "\n";
    if (row.pace) out += "  " + paceText(*row.pace, t) + "\n";
    // The two-by-two grid: used and left, then total and reset.
    for (size_t i = 0; i + 1 < row.amounts.size(); i += 2) {
        const auto& a = row.amounts[i];
        const auto& b = row.amounts[i + 1];
        // The second pair starts 24 columns after the indent, and at least two spaces after the
        // first pair. A title of 4 and a value of 6 use 11 columns, leaving 13 spaces.
        int used = displayWidth(a.title) + 1 + displayWidth(a.value);
        out += "  " + t.dim(a.title) + " " + a.value + std::string(static_cast<size_t>(std::max(2, 24 - used)), ' ') +
               t.dim(b.title) + " " + b.value + "\n";
    }
    return out;
}

std::string renderDetail(const ProductDetailModel& m, const Terminal& t) {
    const auto& s = m.summary;
    std::string readout =
        t.bold(t.paint(s.readout.figure(), s.readout.accent)) + " " + t.dim(RemainingQuotaReadout::caption());
    // The 1 counts the space between the figure and the caption.
    int readoutWidth = displayWidth(s.readout.figure()) + 1 + displayWidth(RemainingQuotaReadout::caption());
    std::string out = spread(t.bold(s.displayName), displayWidth(s.displayName), readout, readoutWidth) + "\n";
    out += t.dim(s.subtitle) + "\n";
    out += badge(s.authenticationBadge, t) + " " + badge(s.quotaBadge, t) + "\n";
    out += t.bar(s.progressBar.ratio, s.progressBar.fillColor(false), barWidth) + "\n";
    for (const auto& note : s.trustNotes) out += t.paint("ⓘ " + note.text, note.tint) + "\n";
    std::vector<InfoLine> metrics;
    for (const auto& metric : s.keyMetrics) metrics.push_back({metric.title, metric.value});
    out += infoLines(metrics, t, 0);

    out += "\n" + header(m.windows.header, t);
    if (m.windows.emptyText) out += "  " + t.dim(*m.windows.emptyText) + "\n";
    for (size_t i = 0; i < m.windows.rows.size(); ++i) {
        // A blank line separates windows but does not precede the first one.
        if (i > 0) out += "\n";
        out += renderWindow(m.windows.rows[i], t);
    }

    if (m.details) {
        out += "\n" + header(m.details->header, t);
        for (const auto& group : m.details->groups) {
            out += "  " + t.bold(group.title) + "\n";
            std::vector<InfoLine> items;
            for (const auto& item : group.items) items.push_back({item.title, item.value});
            out += infoLines(items, t, 4);
        }
    }

    out += "\n" + header(m.technical.header, t);
    out += infoLines(m.technical.lines, t, 2);
    return out;
}

std::string renderPending(const ProviderPendingModel& m, const Terminal& t) {
    std::string out = t.bold(m.displayName) + "  " + t.dim(m.vendorName);
    if (m.badge) out += "  " + badge(*m.badge, t);
    out += "\n" + t.paint(m.description, m.descriptionTint) + "\n";
    return out;
}

// The windows' pace with its recent rate from the usage history, for rows the dashboard
// model left without one.
ProductDetailModel withPace(ProductDetailModel model, const UsageDashboardStore& store) {
    auto snapshot = store.snapshot(model.product);
    // Without a snapshot, the model is returned unchanged.
    if (!snapshot) return model;
    auto now = store.clock().now();
    for (auto& row : model.windows.rows) {
        // Rows that already have a pace keep it. The others take one from the snapshot window with
        // the same id, using history samples when the store has a usage history and an empty list
        // otherwise.
        if (row.pace) continue;
        for (const auto& window : snapshot->windows) {
            if (window.id() != row.id) continue;
            std::vector<QuotaPaceSample> samples;
            if (const auto* history = store.usageHistory()) samples = history->paceSamples(snapshot->id(), window);
            row.pace = QuotaPacePresentation::make(window, now, samples);
            break;
        }
    }
    return model;
}

}  // namespace

int runDetail(CommandContext& context) {
    const auto& words = context.arguments().positional;
    if (words.size() != 2) throw UsageError(formatText(tr("usage: {syntax}"), {{"syntax", "tallywick detail ID"}}));
    ProductID id = parseProductID(words[1]);

    auto store = context.makeStore(false, {id});
    DashboardWindowModel::select(*store, id);
    bool showProgress = isatty(STDERR_FILENO);
    if (showProgress) context.err() << tr("Refreshing…") << std::flush;
    // Like any front end's refresh: a reading another process fetched within the spacing serves.
    store->refresh(id);
    // The carriage return and erase-to-end-of-line remove the progress text before the card is
    // printed.
    if (showProgress) context.err() << "\r\x1b[K" << std::flush;

    // The terminal shows the technical card opened: there is nothing to click.
    auto window = DashboardWindowModel::make(*store, FormatContext::current(), true);
    const auto& t = context.terminal();
    if (const auto* detail = window.detail()) {
        context.out() << renderDetail(withPace(*detail, *store), t);
    } else if (const auto* pending = window.pending()) {
        context.out() << renderPending(*pending, t);
    } else {
        // Only a hidden product ends here: the store neither refreshes nor shows it.
        context.err() << "tallywick: "
                      << formatText(
                             tr("{product} is turned off in the settings. Turn it on: tallywick settings enable {id}"),
                             {{"product", ProviderCatalog::product(id).displayName}, {"id", rawValue(id)}})
                      << "\n";
        return 1;
    }
    // The error footer follows a detail card but is never printed under a pending card.
    if (window.errorFooter && !window.pending()) {
        const auto& footer = *window.errorFooter;
        context.out() << "\n"
                      << t.paint("⚠ " + footer.headline, footer.headlineColor) << "\n  " << footer.detail << "\n";
    }
    // The exit code comes from this one product's refresh outcome, with --strict passed through.
    return refreshExitCode(productOutcomes(*store, {id}), context.arguments().has("--strict"));
}

}  // namespace tallywick::cli

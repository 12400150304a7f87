// `tallywick doctor [ID…] [--json]`: for each product, whether it is connected, what was looked
// for on this machine and found, and the one step that connects it.
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "app/doctor/ProductDoctor.h"
#include "app/doctor/TrayHostInspection.h"
#include "cli/CommandContext.h"
#include "cli/ProductStates.h"
#include "cli/StatusJson.h"
#include "model/Translation.h"
#include "presentation/TallywickGlass.h"

namespace tallywick::cli {

namespace {

constexpr int nameWidth = 22;

Tint markTint(ProductDiagnosis::State state) {
    switch (state) {
        case ProductDiagnosis::State::connected:
            return TallywickGlass::StatusPalette::available;
        case ProductDiagnosis::State::failing:
            return TallywickGlass::StatusPalette::depleted;
        case ProductDiagnosis::State::notSetUp:
            break;
    }
    return Tint::secondary();
}

std::string productName(const ProductDiagnosis& d) {
    return d.hidden ? formatText(tr("{product} (hidden)"), {{"product", d.product.displayName}})
                    : d.product.displayName;
}

// One line per product; a summary line after them.
std::string renderText(const std::vector<ProductDiagnosis>& diagnoses, const Terminal& t) {
    std::string out;
    int connected = 0, notSetUp = 0, failing = 0;
    for (const auto& d : diagnoses) {
        out += t.paint(d.mark(), markTint(d.state)) + " " + t.bold(padRight(productName(d), nameWidth)) + " " +
               d.foundText();
        if (d.nextStep) out += "  " + t.paint("→ " + *d.nextStep, TallywickGlass::brand);
        out += "\n";
        switch (d.state) {
            case ProductDiagnosis::State::connected:
                ++connected;
                break;
            case ProductDiagnosis::State::notSetUp:
                ++notSetUp;
                break;
            case ProductDiagnosis::State::failing:
                ++failing;
                break;
        }
    }
    // TRANSLATORS: the counts of products after doctor's list.
    out += "\n" +
           t.dim(formatText(tr("{connected} connected · {notSetUp} not set up · {failing} failing"),
                            {{"connected", std::to_string(connected)},
                             {"notSetUp", std::to_string(notSetUp)},
                             {"failing", std::to_string(failing)}})) +
           "\n";
    return out;
}

// The same as records: the text's findings and step, word for word, with the refresh's error
// where the product has one.
nlohmann::ordered_json document(const std::vector<ProductDiagnosis>& diagnoses,
                                const std::vector<ProductOutcome>& outcomes, TimePoint now) {
    auto records = nlohmann::ordered_json::array();
    for (const auto& d : diagnoses) {
        nlohmann::ordered_json record{
            {"id", rawString(d.product.id)},
            {"displayName", d.product.displayName},
            {"state", std::string(d.stateName())},
            {"mark", std::string(d.mark())},
            {"hidden", d.hidden},
            {"found", d.foundText()},
            {"nextStep", d.nextStep ? nlohmann::ordered_json(*d.nextStep) : nlohmann::ordered_json(nullptr)}};
        for (const auto& outcome : outcomes) {
            if (outcome.product.id != d.product.id || d.hidden) continue;
            if (auto error = errorJson(outcome); !error.is_null()) record["error"] = std::move(error);
        }
        records.push_back(std::move(record));
    }
    auto document = jsonEnvelope(now);
    document["checks"] = std::move(records);
    return document;
}

// A refresh's exit code over the diagnoses: products not set up and hidden ones count for
// neither side.
int exitCode(const std::vector<ProductDiagnosis>& diagnoses, bool strict) {
    bool anyConnected = false, anyFailing = false;
    for (const auto& d : diagnoses) {
        anyConnected = anyConnected || d.state == ProductDiagnosis::State::connected;
        anyFailing = anyFailing || d.state == ProductDiagnosis::State::failing;
    }
    return anyFailing && (strict || !anyConnected) ? 1 : 0;
}

}  // namespace

int runDoctor(CommandContext& context) {
    const auto& args = context.arguments();
    if (args.demo)
        throw UsageError(tr("doctor checks how this machine is really connected and cannot be used with --demo"));
    std::set<ProductID> only;
    for (size_t i = 1; i < args.positional.size(); ++i) only.insert(parseProductID(args.positional[i]));

    // The refresh a status run makes, over the same preferences and credentials, except that
    // it never starts Claude Code's print-mode probe, which may cost the user money.
    StoreOptions options;
    options.products = only;
    options.startsAutoRefresh = false;
    options.startsClaudeCodeProbe = false;
    options.userDefaults = context.preferences();
    auto store = makeUsageDashboardStore(context.telemetryReporter(), options);

    bool showProgress = isatty(STDERR_FILENO) && !args.json;
    if (showProgress) context.err() << tr("Checking…") << std::flush;
    // A check asks anew, as a refresh by hand does (a vendor's back-off still holds).
    store->refreshAll(RefreshTrigger::manual);
    ProductDoctor doctor(
        ProductDoctor::defaultInspections(std::make_shared<ProcessEnvironment>(), makeApplicationCredentialStore()));
    const auto diagnoses = doctor.diagnose(*store, only);
    if (showProgress) context.err() << "\r\x1b[K" << std::flush;

    if (args.json) {
        context.out() << document(diagnoses, productOutcomes(*store, only), store->clock().now()).dump(2) << "\n";
    } else {
        context.out() << renderText(diagnoses, context.terminal());
        // The machine as a whole (no product named): whether the tray application can show its item.
        if (only.empty()) {
            auto tray = inspectTrayHost();
            context.out() << tray.text;
            if (tray.nextStep)
                context.out() << "  " << context.terminal().paint("→ " + *tray.nextStep, TallywickGlass::brand);
            context.out() << "\n";
        }
    }
    return exitCode(diagnoses, args.has("--strict"));
}

}  // namespace tallywick::cli

/*
 * Builds the data for the About tab. The first make sets the name and version from the application
 * info, adds three fixed principle lines, and builds the author block with a contact link and an
 * optional feedback link. The second make gathers those inputs from the store, the build constants
 * and the running system, then passes them to the first.
 */
#include "ui/AboutModel.h"

#include "BuildInfo.h"
#include "model/Translation.h"
#include "ui/FeedbackMail.h"

namespace tallywick {

AboutModel AboutModel::make(std::size_t productCount, const std::vector<ProviderRefreshError>& errors,
                            const ApplicationInfo& application, const std::string& authorName,
                            const std::string& authorEmail, const SystemDescription& system) {
    AboutModel m;
    m.appName = application.appName();
    m.versionText = application.versionText();
    // There are exactly three principles, in this order. Only the third title varies: trn picks
    // the singular or plural form by productCount, so 1 gives the singular and 3 the plural, with
    // {count} replaced by the number.
    m.principles = {
        {"gauge.with.dots.needle.bottom.50percent", tr("Readable at a glance"),
         tr("Like a battery gauge: the tightest product and the quota left, taken in within a second.")},
        {"checkmark.seal", tr("Honest about the data"),
         tr("Live data is kept apart from demo and stale states, and never claims more certainty than the data "
            "behind it allows.")},
        {"square.grid.2x2",
         formatText(trn("Covers {count} product", "Covers {count} products", productCount),
                    {{"count", std::to_string(productCount)}}),
         tr("Brings every vendor's very different limits and token usage into one trustworthy snapshot.")},
    };
    m.author.byline = formatText(tr("Made by {author}"), {{"author", authorName}});
    m.author.contact = {tr("Contact the author"), "mailto:" + authorEmail};
    // The feedback link is set only when FeedbackMail returns an address. Otherwise feedback stays
    // empty and no feedback button is shown.
    if (auto url = FeedbackMail::mailtoURL(authorEmail, application, system, errors)) {
        m.author.feedback = LinkButton{tr("Send feedback"), *url};
    }
    m.author.accessibilityLabel =
        formatText(tr("Author {author}, email {email}"), {{"author", authorName}, {"email", authorEmail}});
    return m;
}

AboutModel AboutModel::make(const UsageDashboardStore& store, const SystemDescribing& describeSystem) {
    // An empty describeSystem falls back to SystemDescription::running(), the same as the default
    // argument.
    return make(store.products().size(), store.state().errors, ApplicationInfo::current(), build::authorName,
                build::contactEmail, describeSystem ? describeSystem() : SystemDescription::running());
}

}  // namespace tallywick

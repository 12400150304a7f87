#include <ostream>

#include "BuildInfo.h"
#include "cli/CommandContext.h"
#include "model/Translation.h"
#include "ui/AboutModel.h"

namespace tallywick::cli {

int runFeedback(CommandContext& context) {
    const auto& words = context.arguments().positional;
    if (words.size() > 1)
        throw UsageError(formatText(tr("{command} does not take the argument “{argument}”"),
                                    {{"command", "feedback"}, {"argument", words[1]}}));
    // The store lends the product count and its errors; this process has refreshed nothing,
    // so the mail's error log reads "无".
    auto store = context.makeLookingStore({});
    auto about = AboutModel::make(*store);
    if (!about.author.feedback) {
        context.err() << "tallywick: "
                      << formatText(
                             tr("cannot make the feedback mail address: the contact address “{address}” is not usable"),
                             {{"address", build::contactEmail}})
                      << "\n";
        return 1;
    }
    context.out() << about.author.feedback->url << "\n";
    return 0;
}

}  // namespace tallywick::cli

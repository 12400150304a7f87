#include <ostream>

#include "BuildInfo.h"
#include "cli/CommandContext.h"
#include "ui/AboutModel.h"

namespace tallywick::cli {

int runFeedback(CommandContext& context) {
    const auto& words = context.arguments().positional;
    if (words.size() > 1) throw UsageError("feedback 不接受参数“" + words[1] + "”");
    // The store lends the product count and its errors; this process has refreshed nothing,
    // so the mail's error log reads "无".
    auto store = context.makeStore(false, {});
    auto about = AboutModel::make(*store);
    if (!about.author.feedback) {
        context.err() << "tallywick: 无法生成反馈邮件地址：联系地址“" << build::contactEmail << "”不可用\n";
        return 1;
    }
    context.out() << about.author.feedback->url << "\n";
    return 0;
}

}  // namespace tallywick::cli

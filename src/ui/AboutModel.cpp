#include "ui/AboutModel.h"

#include "BuildInfo.h"
#include "ui/FeedbackMail.h"

namespace tallywick {

AboutModel AboutModel::make(std::size_t productCount, const std::vector<ProviderRefreshError>& errors,
                            const ApplicationInfo& application, const std::string& authorName,
                            const std::string& authorEmail, const SystemDescription& system) {
    AboutModel m;
    m.appName = application.appName();
    m.versionText = application.versionText();
    m.principles = {
        {"gauge.with.dots.needle.bottom.50percent", "一眼可读", "像电量表一样：最紧张的产品和剩余额度，一秒内读懂。"},
        {"checkmark.seal", "对数据诚实", "live 数据与演示 / 失效状态如实区分，不暗示底层数据不支持的把握。"},
        {"square.grid.2x2", "已覆盖 " + std::to_string(productCount) + " 个产品",
         "把各家差异巨大的额度与 token 用量，归一成单一可信快照。"},
    };
    m.author.byline = "由 " + authorName + " 打造";
    m.author.contact = {"联系作者", "mailto:" + authorEmail};
    if (auto url = FeedbackMail::mailtoURL(authorEmail, application, system, errors)) {
        m.author.feedback = LinkButton{"发送反馈", *url};
    }
    m.author.accessibilityLabel = "作者 " + authorName + "，邮箱 " + authorEmail;
    return m;
}

AboutModel AboutModel::make(const UsageDashboardStore& store, const SystemDescribing& describeSystem) {
    return make(store.products().size(), store.state().errors, ApplicationInfo::current(), build::authorName,
                build::contactEmail, describeSystem ? describeSystem() : SystemDescription::running());
}

}  // namespace tallywick

/*
 * Builds the data-source settings tab once. It holds a primary section header over four explainer
 * cards, each with an icon name, a translated title and translated bullet lines. The cards say
 * where usage figures come from, how credentials and usage history are kept, and which products
 * read a login that already exists on the computer.
 */
#include "ui/DataSourceModel.h"

#include "model/PlatformTexts.h"
#include "model/Translation.h"

namespace tallywick {

const DataSourceModel& DataSourceModel::make() {
    // The model is a function-local static, so it is built on the first call and every later call
    // returns the same object. Its texts go through tr() at that moment, so they keep the
    // translation in effect at that first call. The privacy card's global-variable bullet is a
    // template whose name placeholder is filled by formatText, so the translated sentence itself
    // never carries the variable name.
    static const DataSourceModel model{
        {trc("settings tab", "Data sources"),
         tr("The app is worth having because it brings every vendor's very different usage into one trustworthy "
            "snapshot."),
         DashboardSectionHeader::Prominence::primary},
        {
            {"terminal",
             tr("Claude Code · statusLine bridge"),
             {tr("statusLine is the default: when Claude Code is installed on this computer, "
                 "~/.claude/settings.json is set up by itself; when it is not, no file is created."),
              tr("The first snapshot comes once Claude Code has answered once; when statusLine fails, the OAuth "
                 "usage API is used instead (environment variable, pasted token or the Claude Code login on this "
                 "computer)."),
              tr("Only without any token and without a snapshot does the claude -p probe run, at most once every 24 "
                 "hours; it may use up Claude Code's print-mode quota.")}},
            {"lock.shield",
             tr("Privacy boundaries"),
             {tr(platformtext::explainerTokenStoredLocally), tr(platformtext::explainerLauncherEnvironment),
              formatText(tr(platformtext::explainerGlobalVariable), {{"name", "CLAUDE_CODE_OAUTH_TOKEN"}}),
              tr("Usage history stays on this computer only (~/.local/state/tallywick/history.sqlite3), is kept "
                 "for 90 days and is never uploaded.")}},
            {"key.fill",
             tr("Token Plan (China)"),
             {tr("Kimi Code, Zhipu GLM, MiniMax and MiMo take a plan key or cookie on the Credentials tab."),
              tr(platformtext::explainerTokenPlanStorage),
              tr("When Zhipu's mainland monitor API is unreliable, the app points you to the usage statistics in "
                 "the console.")}},
            {"cursorarrow.click",
             tr("Products that use a system login"),
             {tr("Cursor and Antigravity read the IDE login on this computer; no key is needed in Settings."),
              tr("Codex reads the local rollout files; when none holds a usable record, it asks chatgpt.com live "
                 "with Codex's ChatGPT login (only reading auth.json, never refreshing the login); SuperGrok "
                 "reads the Grok command-line program's login (~/.grok/auth.json) the same way, and points to the "
                 "official site without it.")}},
        }};
    // The reference stays valid after the call because the static lives until the program exits.
    // Callers get the same shared object each time, never a fresh model.
    return model;
}

}  // namespace tallywick

/*
 * Reads the build's identity constants, treats a null or empty one as missing, and formats the
 * name and version line with fallbacks for whatever is missing.
 */
#include "ui/ApplicationInfo.h"

#include "BuildInfo.h"
#include "model/Translation.h"

namespace tallywick {

namespace {

std::optional<std::string> nonEmpty(const char* text) {
    // Null and empty text both count as absent, so appName and versionText use their fallbacks in
    // either case.
    if (!text || !*text) return std::nullopt;
    return std::string(text);
}

}  // namespace

ApplicationInfo ApplicationInfo::current() {
    return {nonEmpty(build::applicationName), nonEmpty(build::version), nonEmpty(build::buildNumber)};
}

std::string ApplicationInfo::appName() const { return name.value_or("Tallywick"); }

std::string ApplicationInfo::versionText() const {
    return formatText(tr("Version {version} ({build})"),
                      {{"version", shortVersion.value_or("1.0")}, {"build", buildVersion.value_or("—")}});
}

}  // namespace tallywick

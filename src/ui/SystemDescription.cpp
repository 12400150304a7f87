/*
 * Gathers the operating system, machine architecture and formatting locale for a feedback mail.
 * The distribution name comes from os-release fields, and the kernel and machine come from uname.
 * Each value falls back to a translated "Unknown" when it cannot be learned.
 */
#include "ui/SystemDescription.h"

#include <sys/utsname.h>
#include <unicode/locid.h>

#include <fstream>
#include <map>

#include "model/Translation.h"
#include "presentation/FormatContext.h"

namespace tallywick {

namespace {

// os-release values are shell-style: optionally quoted, with backslash escapes inside.
std::string unquoted(const std::string& raw) {
    // Strips quotes only when both ends carry the same quote character. A backslash drops and
    // keeps the next character, except right before the closing quote, where it stays literal. For
    // example, "a\"b" becomes a"b.
    if (raw.size() < 2 || (raw.front() != '"' && raw.front() != '\'') || raw.back() != raw.front()) return raw;
    std::string value;
    for (size_t i = 1; i + 1 < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 2 < raw.size()) ++i;
        value += raw[i];
    }
    return value;
}

std::map<std::string, std::string> readOsRelease(const std::filesystem::path& path) {
    std::map<std::string, std::string> fields;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        auto equals = line.find('=');
        // Blank lines, comments and lines without '=' are skipped. A later duplicate key
        // overwrites an earlier one.
        if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
        fields[line.substr(0, equals)] = unquoted(line.substr(equals + 1));
    }
    return fields;
}

}  // namespace

SystemDescription SystemDescription::running(const std::filesystem::path& osRelease) {
    SystemDescription d;
    struct utsname names {};
    bool haveNames = uname(&names) == 0;

    auto fields = readOsRelease(osRelease);
    // The fallback file is read only when the default path was used and gave no fields.
    if (fields.empty() && osRelease == "/etc/os-release") fields = readOsRelease("/usr/lib/os-release");
    // PRETTY_NAME wins when non-empty; otherwise NAME is used, and it may also be empty.
    std::string distribution = !fields["PRETTY_NAME"].empty() ? fields["PRETTY_NAME"] : fields["NAME"];
    std::string kernel = haveNames ? std::string(names.sysname) + " " + names.release : std::string();
    if (!distribution.empty() && !kernel.empty()) {
        d.operatingSystem = distribution + " · " + kernel;
    } else {
        d.operatingSystem = !distribution.empty() ? distribution : !kernel.empty() ? kernel : tr("Unknown");
    }
    // An empty or unreadable machine name reads "Unknown".
    d.architecture = haveNames && *names.machine ? names.machine : tr("Unknown");

    const auto& locale = FormatContext::current().locale;
    // The formatters' locale comes first, then ICU's default locale, then "Unknown".
    d.localeIdentifier = !locale.empty() ? locale : icu::Locale::getDefault().getName();
    if (d.localeIdentifier.empty()) d.localeIdentifier = tr("Unknown");
    return d;
}

}  // namespace tallywick

#pragma once

#include <string>

namespace tallywick {

// The locale and time zone the formatters render for. An empty field means the user's own:
// the locale ICU derives from LC_ALL / LC_MESSAGES / LANG (English when the texts are English
// and that locale is another language), the system time zone (TZ or
// /etc/localtime). Tests and front ends pin both, per call or per thread.
struct FormatContext {
    std::string locale;    // ICU locale id or BCP 47 tag: "zh_CN", "en-US"
    std::string timeZone;  // IANA id: "Asia/Shanghai"; an unknown id renders as GMT

    // The context set for this thread by a ScopedFormatContext, else the user's defaults.
    static const FormatContext& current();

    bool operator==(const FormatContext&) const = default;
};

// Sets the calling thread's FormatContext::current() for its lifetime; nests.
class ScopedFormatContext {
public:
    explicit ScopedFormatContext(FormatContext context);
    ~ScopedFormatContext();
    ScopedFormatContext(const ScopedFormatContext&) = delete;
    ScopedFormatContext& operator=(const ScopedFormatContext&) = delete;

private:
    FormatContext context_;
    const FormatContext* previous_;
};

}  // namespace tallywick

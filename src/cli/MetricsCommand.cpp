// `tallywick metrics`: the readings in the OpenMetrics text format, printed, written for
// node_exporter's textfile collector, or served over HTTP for Prometheus to scrape.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <system_error>
#include <thread>

#include "cli/CommandContext.h"
#include "cli/ProductStates.h"
#include "model/Translation.h"

namespace tallywick::cli {

namespace {

namespace fs = std::filesystem;

const char* const openMetricsType = "application/openmetrics-text; version=1.0.0; charset=utf-8";
const char* const prometheusTextType = "text/plain; version=0.0.4; charset=utf-8";

// A label value as the format writes it: backslash, double quote and line feed escaped.
std::string escapedLabelValue(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (char c : value) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

std::string number(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return "NaN";
    return std::string(buffer, end);
}

// The plan as a label: a vendor's own name as the vendor gave it, or one of ours in its English
// source form. Never the text of the language in use; none when the name needs drawing (a count,
// a date) to be read.
std::optional<std::string> planLabel(const Message& plan) {
    if (plan.empty()) return std::nullopt;
    if (plan.isVerbatim()) return plan.id();
    if (!plan.plural().empty()) return std::nullopt;
    std::string text = plan.id();
    for (const auto& [name, value] : plan.values()) {
        if (value.kind != MessageValue::Kind::text) return std::nullopt;
        const std::string placeholder = "{" + name + "}";
        for (auto at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + value.text.size())) {
            text.replace(at, placeholder.size(), value.text);
        }
    }
    return text;
}

using Labels = std::vector<std::pair<std::string, std::string>>;

// One metric family: its samples in the order added, each label set once.
struct Family {
    const char* name;
    const char* help;
    std::vector<std::pair<Labels, std::string>> samples;
    std::set<Labels> seen;

    void add(Labels labels, std::string value) {
        if (!seen.insert(labels).second) return;
        samples.emplace_back(std::move(labels), std::move(value));
    }
    void write(std::string& text) const {
        if (samples.empty()) return;
        text += std::string("# HELP ") + name + " " + help + "\n";
        text += std::string("# TYPE ") + name + " gauge\n";
        for (const auto& [labels, value] : samples) {
            text += name;
            if (!labels.empty()) {
                text += "{";
                bool first = true;
                for (const auto& [label, labelValue] : labels) {
                    if (!first) text += ",";
                    first = false;
                    text += label + "=\"" + escapedLabelValue(labelValue) + "\"";
                }
                text += "}";
            }
            text += " " + value + "\n";
        }
    }
};

// Whole seconds from one moment to a later one; 0 when it is not later.
std::string wholeSeconds(TimePoint from, TimePoint to) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
    return std::to_string(std::max<std::int64_t>(0, seconds));
}

// The readings of the store in the OpenMetrics text format, ending with "# EOF". The texts
// here are the format's and never translated.
std::string metricsText(const UsageDashboardStore& store, const std::set<ProductID>& only, TimePoint now) {
    Family ratio{"tallywick_window_remaining_ratio", "Share of the window's limit left, from 0 to 1.", {}, {}};
    Family used{"tallywick_window_used", "Amount of the window used, in its unit.", {}, {}};
    Family limit{"tallywick_window_limit", "The window's limit, in its unit.", {}, {}};
    Family reset{"tallywick_window_reset_seconds", "Seconds until the window resets.", {}, {}};
    Family up{"tallywick_product_up", "1 when the product's numbers could be read (kept ones count), else 0.", {}, {}};
    Family stale{"tallywick_product_stale",
                 "1 when the latest refresh failed or was held back and kept numbers are shown.",
                 {},
                 {}};
    Family age{"tallywick_reading_age_seconds", "Seconds since the product's numbers were fetched.", {}, {}};

    for (const auto& outcome : productOutcomes(store, only)) {
        if (outcome.state == ProductState::disabled) continue;
        const std::string product(rawValue(outcome.product.id));
        std::optional<std::string> plan;
        if (outcome.snapshot) plan = planLabel(outcome.snapshot->planName);
        Labels productLabels{{"product", product}};
        if (plan && outcome.wasRead()) productLabels.emplace_back("plan", *plan);

        up.add(productLabels, outcome.wasRead() ? "1" : "0");
        stale.add(productLabels, outcome.state == ProductState::stale ? "1" : "0");
        if (!outcome.wasRead() || !outcome.snapshot) continue;

        std::optional<TimePoint> fetched = outcome.status ? outcome.status->fetchedAt : std::nullopt;
        if (!fetched && outcome.snapshot->lastUpdated != TimePoint{}) fetched = outcome.snapshot->lastUpdated;
        if (fetched) age.add(productLabels, wholeSeconds(*fetched, now));

        const auto& snapshot = *outcome.snapshot;
        for (const auto& window : snapshot.windows) {
            Labels labels{{"product", product},
                          {"window", snapshot.windowId(window)},
                          {"kind", std::string(rawValue(window.kind))},
                          {"unit", std::string(rawValue(window.unit))}};
            if (plan) labels.emplace_back("plan", *plan);
            if (auto r = window.remainingRatio()) ratio.add(labels, number(*r));
            if (window.used) used.add(labels, std::to_string(*window.used));
            if (window.limit) limit.add(labels, std::to_string(*window.limit));
            if (window.resetDate) reset.add(labels, wholeSeconds(now, *window.resetDate));
        }
    }

    std::string text;
    for (const Family* family : {&ratio, &used, &limit, &reset, &up, &stale, &age}) family->write(text);
    text += "# EOF\n";
    return text;
}

// Reads the products once, the way a status bar does: from the shared readings within the
// spacing, a slow vendor shown from its kept numbers.
std::string readOnce(CommandContext& context, int& exitCode) {
    const auto& args = context.arguments();
    auto store = context.makeStore(false, args.products);
    store->refreshAll();
    std::string text = metricsText(*store, args.products, store->clock().now());
    store->finishPendingReadings(std::chrono::seconds(1));
    store->shutdown();
    exitCode = refreshExitCode(productOutcomes(*store, args.products), args.has("--strict"));
    return text;
}

// Writes DIR/tallywick.prom so that a reader only ever sees a whole file: a temporary file in
// the same directory, flushed to the disk, then renamed over the old one.
void writeTextfile(const fs::path& directory, const std::string& text) {
    const fs::path target = directory / "tallywick.prom";
    // node_exporter reads only *.prom files, so it never picks up the temporary one.
    std::string pattern = (directory / ".tallywick.prom.XXXXXX").string();
    int fd = mkstemp(pattern.data());
    auto fail = [&](int code) {
        const std::string reason = std::strerror(code);
        if (fd >= 0) close(fd);
        unlink(pattern.c_str());
        throw TallywickError(
            formatText(tr("cannot write {path}: {reason}"), {{"path", target.string()}, {"reason", reason}}));
    };
    if (fd < 0) {
        const int code = errno;
        throw TallywickError(formatText(tr("cannot write {path}: {reason}"),
                                        {{"path", target.string()}, {"reason", std::strerror(code)}}));
    }
    // The collector usually runs as another user; the readings hold no secret.
    if (fchmod(fd, 0644) != 0) fail(errno);
    for (std::size_t written = 0; written < text.size();) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        written += static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0) fail(errno);
    if (close(fd) != 0) {
        fd = -1;
        fail(errno);
    }
    fd = -1;
    if (rename(pattern.c_str(), target.c_str()) != 0) fail(errno);
    int directoryFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd >= 0) {
        fsync(directoryFd);
        close(directoryFd);
    }
}

struct ListenAddress {
    std::string host;
    int port = 0;
};

// "[HOST:]PORT", with an IPv6 host in brackets; without a host, the loopback address.
ListenAddress parseListenAddress(const std::string& value) {
    auto invalid = [&] {
        return UsageError(
            formatText(tr("invalid address “{value}”: give HOST:PORT, e.g. 127.0.0.1:9877"), {{"value", value}}));
    };
    ListenAddress address{"127.0.0.1", 0};
    std::string port = value;
    if (auto colon = value.rfind(':'); colon != std::string::npos) {
        std::string host = value.substr(0, colon);
        port = value.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        if (host.find_first_of("[]/ ") != std::string::npos) throw invalid();
        if (!host.empty()) address.host = host;
    }
    int parsed = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), parsed);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || parsed < 1 || parsed > 65535)
        throw invalid();
    address.port = parsed;
    return address;
}

// The signal handler's end of the pipe that stops the server.
int stopPipe = -1;

extern "C" void onMetricsStopSignal(int) {
    int saved = errno;
    char byte = 's';
    if (stopPipe >= 0) (void)!write(stopPipe, &byte, 1);
    errno = saved;
}

int serve(CommandContext& context, const ListenAddress& address) {
    const auto& args = context.arguments();
    // A scraper that hangs up early is its own business.
    std::signal(SIGPIPE, SIG_IGN);
    auto store = context.makeStore(false, args.products);
    std::mutex scrapeMutex;

    httplib::Server server;
    // A scrape is one short GET: anything larger or slower is not one.
    server.set_payload_max_length(4096);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    server.set_keep_alive_timeout(5);
    server.set_keep_alive_max_count(100);
    server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        if (request.path != "/metrics") {
            response.status = 404;
            response.set_header("Connection", "close");
            response.set_content("Not found; the metrics are at /metrics\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (request.method != "GET" && request.method != "HEAD") {
            response.status = 405;
            // What the client sends along is never read: the connection ends with the answer.
            response.set_header("Connection", "close");
            response.set_header("Allow", "GET, HEAD");
            response.set_content("Only GET is served\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/metrics", [&](const httplib::Request& request, httplib::Response& response) {
        std::string text;
        {
            std::lock_guard lock(scrapeMutex);
            store->refreshAll();
            text = metricsText(*store, args.products, store->clock().now());
        }
        // The classic text format reads the same lines; "# EOF" is a comment there.
        const bool openMetrics =
            request.get_header_value("Accept").find("application/openmetrics-text") != std::string::npos;
        response.set_content(text, openMetrics ? openMetricsType : prometheusTextType);
    });

    errno = 0;
    if (!server.bind_to_port(address.host, address.port)) {
        const int code = errno;
        context.err() << formatText(tr("cannot listen on {host}:{port}: {reason}"),
                                    {{"host", address.host},
                                     {"port", std::to_string(address.port)},
                                     {"reason", code != 0 ? std::string(std::strerror(code))
                                                          : tr("the address is in use or not this machine's")}})
                      << "\n";
        store->shutdown();
        return 1;
    }

    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    stopPipe = fds[1];
    struct sigaction action {};
    action.sa_handler = onMetricsStopSignal;
    struct sigaction previousInt {
    }, previousTerm{};
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
    std::thread stopper([&] {
        pollfd wait{fds[0], POLLIN, 0};
        while (poll(&wait, 1, -1) < 0 && errno == EINTR) {
        }
        server.stop();
    });

    const std::string shownHost = address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
    context.err() << formatText(tr("Serving the metrics at http://{address}/metrics; stop with Ctrl+C"),
                                {{"address", shownHost + ":" + std::to_string(address.port)}})
                  << "\n"
                  << std::flush;
    server.listen_after_bind();

    onMetricsStopSignal(0);  // ends the stopper when the server ended on its own
    stopper.join();
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    stopPipe = -1;
    close(fds[0]);
    close(fds[1]);
    store->shutdown();
    return 0;
}

}  // namespace

int runMetrics(CommandContext& context) {
    const auto& args = context.arguments();
    if (args.positional.size() > 1)
        throw UsageError(formatText(tr("{command} does not take the argument “{argument}”"),
                                    {{"command", "metrics"}, {"argument", args.positional[1]}}));
    const auto listen = args.value("--listen");
    const auto textfile = args.value("--textfile");
    if (listen && textfile) throw UsageError(tr("--listen and --textfile cannot be used together"));
    // Metrics wait for their numbers no longer than a status bar does: a vendor slower than
    // this is shown from its kept numbers.
    context.setAnswerWithin(std::chrono::seconds(2));

    if (listen) return serve(context, parseListenAddress(*listen));

    if (textfile) {
        std::error_code error;
        if (textfile->empty() || !fs::is_directory(*textfile, error)) {
            context.err() << formatText(tr("{path} is not a directory"), {{"path", *textfile}}) << "\n";
            return 1;
        }
    }
    int exitCode = 0;
    const std::string text = readOnce(context, exitCode);
    if (textfile) {
        try {
            writeTextfile(*textfile, text);
        } catch (const TallywickError& error) {
            context.err() << error.what() << "\n";
            return 1;
        }
        return exitCode;
    }
    context.out() << text << std::flush;
    return exitCode;
}

}  // namespace tallywick::cli

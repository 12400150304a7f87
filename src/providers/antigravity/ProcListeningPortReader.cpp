/*
 * Maps a process's socket descriptors to the TCP ports it listens on by reading the proc tree:
 * socketDescriptors collects (descriptor, inode) pairs from <pid>/fd, readListeningSockets builds
 * an inode-to-port map from net/tcp and net/tcp6, and listeningPorts joins the two in descriptor
 * order. Missing or unreadable files yield no entries rather than errors.
 */
#include "providers/antigravity/ProcListeningPortReader.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tallywick {

namespace {

using Inode = unsigned long long;

template <typename Integer>
std::optional<Integer> parseUnsigned(std::string_view text, int base) {
    Integer value{};
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// Splits on runs of spaces and tabs, dropping empty fields, so the padded columns of the proc
// tables line up by index.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> result;
    std::size_t position = 0;
    while (position < line.size()) {
        while (position < line.size() && (line[position] == ' ' || line[position] == '\t')) ++position;
        std::size_t end = position;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        if (end > position) result.push_back(line.substr(position, end - position));
        position = end;
    }
    return result;
}

// inode -> port of every listening socket in one table ("sl local_address rem_address st …
// uid timeout inode …"; the local address is HEX:PORT with the port in hexadecimal).
void readListeningSockets(const std::filesystem::path& table, std::unordered_map<Inode, int>& into) {
    std::ifstream file(table);
    std::string line;
    while (std::getline(file, line)) {
        auto columns = fields(line);
        // The heading line fails the state test (its fourth column is the word st), so it is
        // skipped without special handling.
        if (columns.size() < 10 || columns[3] != "0A") continue;
        std::string_view local = columns[1];
        auto colon = local.rfind(':');
        if (colon == std::string_view::npos) continue;
        // The port is the hexadecimal after the last colon: a local address ending in :1F90 gives
        // 8080.
        auto port = parseUnsigned<unsigned>(local.substr(colon + 1), 16);
        auto inode = parseUnsigned<Inode>(columns[9], 10);
        if (!port || !inode || *port == 0 || *port > 65535 || *inode == 0) continue;
        // emplace keeps the first entry for an inode, so a row from tcp is not replaced by one
        // from tcp6.
        into.emplace(*inode, static_cast<int>(*port));
    }
}

// (descriptor, inode) of every socket the process holds, by descriptor number.
std::vector<std::pair<int, Inode>> socketDescriptors(const std::filesystem::path& directory) {
    constexpr std::string_view prefix = "socket:[";
    std::vector<std::pair<int, Inode>> sockets;
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    if (error) return sockets;
    for (const auto& entry : entries) {
        auto descriptor = parseUnsigned<int>(entry.path().filename().native(), 10);
        if (!descriptor) continue;
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).native();
        // Only links of the form socket:[N] count; a target socket:[4711] gives inode 4711, and
        // descriptors for files or pipes are skipped.
        if (linkError || !target.starts_with(prefix) || !target.ends_with(']')) continue;
        auto inode =
            parseUnsigned<Inode>(std::string_view(target).substr(prefix.size(), target.size() - prefix.size() - 1), 10);
        if (inode) sockets.emplace_back(*descriptor, *inode);
    }
    // Directory order is unspecified; sorting by descriptor number gives the lsof-like order
    // listeningPorts promises.
    std::sort(sockets.begin(), sockets.end());
    return sockets;
}

}  // namespace

ProcListeningPortReader::ProcListeningPortReader(std::filesystem::path procRoot) : procRoot_(std::move(procRoot)) {}

std::vector<int> ProcListeningPortReader::listeningPorts(std::int32_t pid) const {
    if (pid <= 0) return {};
    const auto sockets = socketDescriptors(procRoot_ / std::to_string(pid) / "fd");
    // Without sockets the tables are never read.
    if (sockets.empty()) return {};

    std::unordered_map<Inode, int> listening;
    readListeningSockets(procRoot_ / "net" / "tcp", listening);
    readListeningSockets(procRoot_ / "net" / "tcp6", listening);

    std::vector<int> ports;
    // A descriptor duplicated onto the same socket yields its port twice; nothing is deduplicated
    // here.
    for (const auto& [descriptor, inode] : sockets) {
        if (auto found = listening.find(inode); found != listening.end()) ports.push_back(found->second);
    }
    return ports;
}

}  // namespace tallywick

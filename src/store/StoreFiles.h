#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The files of the store's databases are the user's own: in a private directory, readable by
// the user alone, and never reached through a symbolic link at the last two steps.
namespace tallywick::store_files {

// The database path with every symbolic link above its directory resolved (a home reached
// through a link is common). A link as the directory or the file itself is left in place, to
// be refused when opened.
std::filesystem::path resolvedDatabasePath(const std::filesystem::path& path);

// Why the existing directory cannot hold a private database (a link, another user's), or none;
// a directory of the user's own that others may enter is made private (0700) on the way.
std::optional<std::string> problemWithDirectory(const std::filesystem::path& directory);

// Why the open database file cannot be used (another user's), or none; a file of the user's
// own that others may read is made private (0600), and its journal files with it.
std::optional<std::string> problemWithFile(int descriptor, const std::filesystem::path& path);

}  // namespace tallywick::store_files

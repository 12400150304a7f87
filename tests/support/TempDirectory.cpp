/*
 * Test helpers for scratch files and the environment: a unique directory removed on destruction, a
 * guard that sets or unsets one variable and later restores it, and a whole-file reader.
 */
#include "support/TempDirectory.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tallywick::test {

TempDirectory::TempDirectory(const std::filesystem::path& parent) {
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so the edited
    // pattern buffer becomes the path.
    std::string pattern = (parent / "tallywick-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDirectory::~TempDirectory() {
    std::error_code ec;
    // Tests may leave read-only directories behind; make them writable before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    // Every step passes ec, so the destructor never throws; a failed removal leaves the directory
    // behind.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDirectory::write(const std::string& relativePath, const std::string& content) const {
    auto target = path_ / relativePath;
    // Without an error_code this throws filesystem_error when a parent cannot be created.
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary);
    out << content;
    return target;
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // The old value is captured before any change so the destructor can restore it; a variable
    // that was unset stays nullopt and is unset again afterward.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    if (previous_) {
        setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

// A missing file yields an empty string, not an exception.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace tallywick::test

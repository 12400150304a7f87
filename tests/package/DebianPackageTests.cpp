/*
 * Builds the Debian package from the current build tree with cpack and checks it with the Debian
 * tools. It checks the file list and ownership, the control fields with their computed
 * dependencies, and a lintian run. The helpers wrap Subprocess: installed asks the shell whether a
 * tool is on the path, and run gives each tool a long time-out. The test skips itself unless every
 * tool is present. GUI files and dependencies are expected only when the build has a GUI.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/Subprocess.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

namespace fs = std::filesystem;
using test::TempDirectory;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool installed(const std::string& tool) {
    // command -v exits with 0 only when the shell finds the tool.
    return Subprocess::run("/bin/sh", {"-c", "command -v " + tool}).exitStatus == 0;
}

Subprocess::Result run(const std::string& executable, std::vector<std::string> arguments) {
    Subprocess::Options options;
    options.arguments = std::move(arguments);
    // Packaging a large build and running lintian can take minutes.
    options.timeout = std::chrono::minutes(8);
    return Subprocess::run(executable, options);
}

// The package CPack makes from this build tree (scripts/package makes the same from a Release
// build of its own): what it holds, what it depends on, and what lintian says of it.
TEST(DebianPackage, HoldsEverythingAndDependsOnWhatTheBinariesNeed) {
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "fakeroot", "lintian"}) {
        // A missing tool skips the test rather than failing it.
        if (!installed(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
    }
    TempDirectory out;
    // gzip rather than the package's xz: a sanitizer build's binaries are large, and the
    // compression does not change what the package holds.
    auto built = run("cpack", {"--config", std::string(TALLYWICK_BUILD_DIR) + "/CPackConfig.cmake", "-G", "DEB", "-D",
                               "CPACK_DEBIAN_COMPRESSION_TYPE=gzip", "-B", out.path().string()});
    ASSERT_EQ(built.exitStatus, 0) << built.standardOutput << built.standardError;
    fs::path deb;
    // Picks the .deb by pattern rather than by exact name, so a wrong version shows up in the
    // exact check below and not as a missing file.
    for (const auto& entry : fs::directory_iterator(out.path())) {
        auto name = entry.path().filename().string();
        if (name.starts_with("tallywick_") && name.ends_with("_amd64.deb")) deb = entry.path();
    }
    ASSERT_FALSE(deb.empty()) << built.standardOutput;
    // String-literal joining places the version macro into the expected name.
    EXPECT_EQ(deb.filename().string(), "tallywick_" TALLYWICK_VERSION "_amd64.deb");

    auto listing = run("dpkg-deb", {"--contents", deb.string()});
    ASSERT_EQ(listing.exitStatus, 0) << listing.standardError;
    std::vector<std::string> expected{
        "./usr/bin/tallywick",
        "./usr/share/applications/app.tallywick.Tallywick.desktop",
        "./usr/share/icons/hicolor/scalable/apps/tallywick.svg",
        "./usr/share/bash-completion/completions/tallywick",
        "./usr/share/zsh/vendor-completions/_tallywick",
        "./usr/share/fish/vendor_completions.d/tallywick.fish",
        "./usr/share/man/man1/tallywick.1.gz",
        "./usr/share/man/zh_CN/man1/tallywick.1.gz",
        "./usr/share/locale/zh_CN/LC_MESSAGES/tallywick.mo",
        "./usr/share/tallywick/schema/status.schema.json",
        "./usr/share/doc/tallywick/copyright",
        "./usr/share/doc/tallywick/changelog.gz",
    };
    if (TALLYWICK_HAS_GUI) {
        expected.push_back("./usr/bin/tallywick-tray");
        expected.push_back("./usr/share/man/man1/tallywick-tray.1.gz");
        expected.push_back("./usr/share/man/zh_CN/man1/tallywick-tray.1.gz");
    }
    // Each listing line ends with the path, so matching " path\n" stops ./usr/bin/tallywick from
    // being found inside ./usr/bin/tallywick-tray.
    for (const auto& path : expected) EXPECT_TRUE(contains(listing.standardOutput, " " + path + "\n")) << path;
    std::istringstream entries(listing.standardOutput);
    for (std::string line; std::getline(entries, line);) {
        // Every entry must be owned by root, and nothing may be installed under /usr/local.
        EXPECT_TRUE(contains(line, " root/root ")) << line;
        EXPECT_FALSE(contains(line, "/usr/local/")) << line;
    }

    // dpkg-deb prints only the named control fields, one "Name: value" per line.
    auto fields = run("dpkg-deb", {"--field", deb.string(), "Package", "Architecture", "Depends", "Recommends"});
    ASSERT_EQ(fields.exitStatus, 0) << fields.standardError;
    const auto& control = fields.standardOutput;
    EXPECT_TRUE(contains(control, "Package: tallywick\n")) << control;
    EXPECT_TRUE(contains(control, "Architecture: amd64\n")) << control;
    // Computed from the binaries' libraries, not written by hand.
    for (const char* library :
         {"libc6 (", "libstdc++6 (", "libcurl4 (", "libsecret-1-0 (", "libsqlite3-0 (", "libicu"}) {
        // The trailing " (" requires a version bound after each name; libicu is matched by its
        // prefix alone.
        EXPECT_TRUE(contains(control, library)) << library << "\n" << control;
    }
    if (TALLYWICK_HAS_GUI) {
        EXPECT_TRUE(contains(control, "libqt6widgets6 (")) << control;
        EXPECT_TRUE(contains(control, "qt6-qpa-plugins")) << control;
        EXPECT_TRUE(contains(control, "qt6-wayland")) << control;
    }
    EXPECT_TRUE(contains(control, "Recommends: gnome-keyring | kwalletmanager | keepassxc")) << control;

    // --fail-on error makes lintian exit non-zero on error tags. The output is also checked for
    // any line starting "E: ", and starts_with covers the first line, which has no newline before
    // it.
    auto lintian = run("lintian", {"--fail-on", "error", deb.string()});
    EXPECT_EQ(lintian.exitStatus, 0) << lintian.standardOutput << lintian.standardError;
    EXPECT_FALSE(contains(lintian.standardOutput, "\nE: ") || lintian.standardOutput.starts_with("E: "))
        << lintian.standardOutput;
}

}  // namespace
}  // namespace tallywick

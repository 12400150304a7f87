#pragma once

#include <string>
#include <vector>

namespace tallywick::cli {

// "bash", "zsh", "fish".
const std::vector<std::string>& completionShells();
// The completion script for a shell, made from the command table: commands and their words,
// options, and the values they take (product ids, choices). Throws UsageError for another shell.
std::string completionScript(const std::string& shell);
// The COMMANDS and OPTIONS sections of tallywick(1), in troff, made from the command table.
std::string manualReference();

}  // namespace tallywick::cli

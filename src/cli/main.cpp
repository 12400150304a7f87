#include <unistd.h>

#include <csignal>
#include <iostream>

#include "cli/CommandContext.h"
#include "cli/CommandTable.h"
#include "cli/StandardOutput.h"
#include "model/Translation.h"
#include "platform/Environment.h"
#include "platform/MallocArenas.h"
#include "settings/LanguageSettings.h"

using namespace tallywick;
using namespace tallywick::cli;

int main(int argc, char** argv) {
    keepStandardDescriptorsTaken();
    limitMallocArenasForLongRun();
    // A reader that goes away shows as a failed write (EPIPE), which ends the output quietly.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any text is made: `tallywick settings language`, else the locale environment.
    LanguageSettings::applyAtStart(ProcessEnvironment());

    DescriptorOutput output(STDOUT_FILENO);
    std::ostream out(&output);
    // On a terminal every piece shows at once; elsewhere the output is written in large blocks.
    if (isatty(STDOUT_FILENO)) out << std::unitbuf;
    int exitCode = 0;
    try {
        CommandContext context(parseArguments(argc, argv), out, std::cerr);
        exitCode = runCommandLine(context);
    } catch (const UsageError& e) {
        std::cerr << "tallywick: " << e.description() << "\n"
                  << tr("Run tallywick --help to see how to use it.") << "\n";
        exitCode = 2;
    } catch (const std::exception& e) {
        std::cerr << "tallywick: " << describeError(e) << "\n";
        exitCode = 1;
    }
    return finishOutput(out, output, std::cerr, exitCode);
}

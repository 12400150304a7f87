#include <iostream>

#include "cli/CommandContext.h"
#include "cli/CommandTable.h"
#include "model/Translation.h"
#include "platform/Environment.h"
#include "platform/MallocArenas.h"
#include "settings/LanguageSettings.h"

using namespace tallywick;
using namespace tallywick::cli;

int main(int argc, char** argv) {
    limitMallocArenasForLongRun();
    std::ios::sync_with_stdio(true);
    // Before any text is made: `tallywick settings language`, else the locale environment.
    LanguageSettings::applyAtStart(ProcessEnvironment());
    try {
        CommandContext context(parseArguments(argc, argv), std::cout, std::cerr);
        return runCommandLine(context);
    } catch (const UsageError& e) {
        std::cerr << "tallywick: " << e.description() << "\n"
                  << tr("Run tallywick --help to see how to use it.") << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "tallywick: " << describeError(e) << "\n";
        return 1;
    }
}

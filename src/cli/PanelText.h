#pragma once

#include <string>

#include "cli/Terminal.h"
#include "ui/MenuBarPanelModel.h"

namespace tallywick::cli {

// The menu-bar panel as terminal text: title and meta line, one row per displayed product
// (name, plan, needle, subline, bar), the attention count, the error banner and the pending
// line. Reads the panel model and nothing else.
std::string renderPanel(const MenuBarPanelModel& panel, const Terminal& terminal);
// "pace ahead · runs out in about 2h 10m at this pace", coloured like the panel.
std::string paceText(const QuotaPacePresentation& pace, const Terminal& terminal);

// `--notify`: quota alerts go out as desktop notifications from this process.
void enableDesktopAlerts(UsageDashboardStore& store);

}  // namespace tallywick::cli

#pragma once

class QLayout;

namespace tallywick::gui {

// Removes and deletes every item of a layout (widgets later, so a click that caused the
// rebuild finishes first).
void clearLayout(QLayout* layout);

}  // namespace tallywick::gui

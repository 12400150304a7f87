/*
 * Empties a layout in place, deleting its widgets through the event loop and descending into
 * nested layouts.
 */
#include "gui/Layouts.h"

#include <QLayout>
#include <QWidget>

namespace tallywick::gui {

void clearLayout(QLayout* layout) {
    if (!layout) return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout* child = item->layout()) {
            // A nested layout is emptied first, then deleted as its own item below.
            clearLayout(child);
        }
        delete item;
    }
}

}  // namespace tallywick::gui

/*
 * Declares a widget that pairs a clickable header with content it shows or hides; the chevron
 * widget and its color are kept so setExpanded can rebuild the chevron.
 */
#pragma once

#include <QColor>
#include <QWidget>

#include "gui/ClickableRow.h"

namespace tallywick::gui {

// A header that opens and closes the content under it.
class DisclosureGroup : public QWidget {
    Q_OBJECT
public:
    DisclosureGroup(QWidget* header, QWidget* content, bool expanded, QColor chevronColor, QWidget* parent = nullptr);
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    ClickableRow* headerRow() const { return headerRow_; }

signals:
    void toggled(bool expanded);

private:
    ClickableRow* headerRow_;
    QWidget* content_;
    QWidget* chevron_;
    QColor chevronColor_;
    bool expanded_;
};

}  // namespace tallywick::gui

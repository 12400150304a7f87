/*
 * Builds a collapsible block: a clickable header row holding a chevron and the caller's header
 * widget, above a content widget whose visibility follows the expanded flag. Clicking the header
 * flips the flag through setExpanded, which swaps the chevron symbol and emits toggled.
 */
#include "gui/DisclosureGroup.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QVBoxLayout>

#include "gui/ProviderIconWidget.h"

namespace tallywick::gui {

DisclosureGroup::DisclosureGroup(QWidget* header, QWidget* content, bool expanded, QColor chevronColor, QWidget* parent)
    : QWidget(parent), headerRow_(new ClickableRow(this)), content_(content), expanded_(expanded) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* row = new QHBoxLayout(headerRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    chevron_ = new SymbolWidget(expanded ? "chevron.down" : "chevron.right", 11, chevronColor);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    row->addWidget(header, 1);
    layout->addWidget(headerRow_);
    layout->addWidget(content_);
    content_->setVisible(expanded_);
    connect(headerRow_, &ClickableRow::clicked, this, [this] { setExpanded(!expanded_); });
    chevronColor_ = chevronColor;
}

void DisclosureGroup::setExpanded(bool expanded) {
    // Setting the current state does nothing: no chevron swap and no toggled signal.
    if (expanded == expanded_) return;
    expanded_ = expanded;
    content_->setVisible(expanded_);
    auto* replacement = new SymbolWidget(expanded ? "chevron.down" : "chevron.right", 11, chevronColor_);
    // The new chevron takes the old one's slot in the header row's layout; the old one is deleted
    // only once control returns to the event loop.
    headerRow_->layout()->replaceWidget(chevron_, replacement);
    chevron_->deleteLater();
    chevron_ = replacement;
    emit toggled(expanded_);
}

}  // namespace tallywick::gui

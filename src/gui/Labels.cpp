/*
 * Builds the plain text widgets the windows use: labels that show text literally, a single-line
 * label that cuts its tail with an ellipsis, and two stacked compositions (section header, info
 * line) made from makeLabel. Each one turns the presentation Font and colour records into QFont
 * and QColor through toQFont, toQColor and labelColor. Colours are set through the widget palette
 * rather than style sheets, so the widget's own style draws them.
 */
#include "gui/Labels.h"

#include <algorithm>

#include <QPainter>
#include <QVBoxLayout>

#include "gui/Style.h"

namespace tallywick::gui {

void setTextColor(QWidget* widget, const QColor& color) {
    // Both foreground roles get the colour, so it holds whichever of the two roles the widget
    // paints its text with.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel* makeLabel(const std::string& text, const Font& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Texts come from providers and servers: never let one be read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(qs(text));
    label->setFont(toQFont(font));
    setTextColor(label, color);
    return label;
}

ElidedLabel::ElidedLabel(const std::string& text, const Font& font, const QColor& color, QWidget* parent)
    : QWidget(parent), text_(qs(text)), font_(toQFont(font)), color_(color) {
    setAccessibleName(text_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ElidedLabel::sizeHint() const {
    QFontMetrics fm(font_);
    // The preferred width is the whole text's advance plus one pixel. The height is one line,
    // which matches the Fixed vertical size policy set in the constructor.
    return {fm.horizontalAdvance(text_) + 1, fm.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    QFontMetrics fm(font_);
    // The label may shrink to three ellipsis widths, or to the whole text if that is shorter. For
    // example, an 8 px ellipsis gives 24 px, so a 15 px text keeps its 15.
    return {std::min(sizeHint().width(), fm.horizontalAdvance(QStringLiteral("…")) * 3), fm.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font_);
    p.setPen(color_);
    QFontMetrics fm(font_);
    // The text is elided at the current width on every paint, so a resize shows a longer or
    // shorter cut. text_ and the accessible name keep the full string.
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text_, Qt::ElideRight, width()));
}

QWidget* makeSectionHeader(const DashboardSectionHeader& header, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(DashboardSectionHeader::spacing));
    layout->addWidget(makeLabel(header.title, header.titleFont(), labelColor(LabelColor::primary)));
    auto* caption = makeLabel(header.caption, DashboardSectionHeader::captionFont(),
                              toQColor(DashboardSectionHeader::captionTint()));
    // Only the caption wraps. The title stays on one line and also becomes the box's accessible
    // name.
    caption->setWordWrap(true);
    layout->addWidget(caption);
    box->setAccessibleName(qs(header.title));
    return box;
}

QWidget* makeInfoLine(const InfoLine& line, const Font& valueFont, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(InfoLine::spacing));
    layout->addWidget(makeLabel(line.title, InfoLine::titleFont(), toQColor(InfoLine::titleTint())));
    auto* value = makeLabel(line.value, valueFont, labelColor(LabelColor::primary));
    value->setWordWrap(true);
    // valueSelectable is a static setting of InfoLine. When it is on, the value can be selected
    // with the mouse and the keyboard.
    if (InfoLine::valueSelectable)
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(value);
    return box;
}

}  // namespace tallywick::gui

#pragma once

#include <optional>

#include <QString>
#include <QWidget>

#include "presentation/QuotaProgressBar.h"
#include "presentation/RemainingQuotaReadout.h"

namespace tallywick::gui {

// The remaining-quota capsule bar, with an optional pace mark: a short upright line where
// the fill would end if the use were spread evenly over the window (0…1 from the leading edge).
class ProgressBarWidget : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBarWidget(QuotaProgressBar bar, QWidget* parent = nullptr);
    const QuotaProgressBar& bar() const { return bar_; }
    void setPaceMark(std::optional<double> fraction);
    std::optional<double> paceMark() const { return paceMark_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QuotaProgressBar bar_;
    std::optional<double> paceMark_;
};

// The big percentage figure followed by "剩余".
class ReadoutWidget : public QWidget {
    Q_OBJECT
public:
    explicit ReadoutWidget(RemainingQuotaReadout readout, QWidget* parent = nullptr);
    QString figureText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RemainingQuotaReadout readout_;
};

}  // namespace tallywick::gui

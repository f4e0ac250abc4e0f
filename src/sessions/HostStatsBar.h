#pragma once

#include <optional>

#include <QList>
#include <QWidget>

#include "sessions/HostStats.h"

namespace velkor {

// The latest host-statistics sample as a row of small chips (OS, Host, CPU, RAM, Uptime, Disk) that
// wraps onto further rows when the width runs out. It holds no state beyond the sample it shows.
class HostStatsBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HostStatsBar)

public:
    explicit HostStatsBar(QWidget* parent = nullptr);

    void setStats(const std::optional<HostStats>& stats);
    // The chip texts in order, as shown.
    QStringList chipTexts() const;

    // The texts of the chips for a sample (none: every value at its default).
    static QStringList chipTextsFor(const std::optional<HostStats>& stats);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Chip rectangles for a width: left to right, wrapping.
    QList<QRect> layoutChips(int width) const;
    int chipWidth(const QString& text) const;

    QStringList m_texts;
};

// The nearest whole percent ("13%"), "0%" for a value that is not a number or infinite.
QString formatPercent(double value);
// "0m", "1h 1m", "1d 1h": days and hours once there are days, else hours and minutes.
QString formatUptime(qint64 seconds);

} // namespace velkor

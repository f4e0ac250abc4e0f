#pragma once

#include <QString>
#include <QWidget>

namespace velkor {

// Plain text on at most maxLines lines, the last one cut with an ellipsis when the text does not
// fit. It never interprets markup, so names and remote texts are shown as they are.
class ElidedLabel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedLabel)

public:
    enum class Tone
    {
        Body,
        Muted,
        Error,
    };

    explicit ElidedLabel(int maxLines = 1, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    // The tooltip shows the full text, as plain text.
    void setToolTipIsText(bool on);
    void setTone(Tone tone);
    // Muted lines take the theme's variant colour.
    void setMuted(bool muted) { setTone(muted ? Tone::Muted : Tone::Body); }
    void setMaxLines(int lines);
    // What is drawn: the lines after cutting.
    QStringList shownLines() const;
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maxLines > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList layoutLines(int width, bool* elided) const;

    QString m_text;
    int m_maxLines;
    Tone m_tone = Tone::Body;
    bool m_toolTipIsText = false;
};

} // namespace velkor

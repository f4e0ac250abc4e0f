#pragma once

#include <QColor>
#include <QDialog>

class QPushButton;

namespace velkor {

class ColorPicker;

// "Pick a color for …": a colour picker and one "Close" button. Each move in the picker is
// reported at once; closing, by the button or any other way, undoes nothing.
class ColorPickerDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColorPickerDialog)

public:
    ColorPickerDialog(const QString& label, QColor initial, QWidget* parent = nullptr);

    ColorPicker* picker() const { return m_picker; }
    QPushButton* closeButton() const { return m_close; }

Q_SIGNALS:
    void colorChanged(const QColor& color);

private:
    ColorPicker* m_picker = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace velkor

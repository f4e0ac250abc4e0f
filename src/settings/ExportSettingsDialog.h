#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

namespace velkor {

// The question before a settings export: whether the master key goes into the file (off at first).
class ExportSettingsDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExportSettingsDialog)

public:
    explicit ExportSettingsDialog(QWidget* parent = nullptr);

    bool includeMasterKey() const;
    QCheckBox* includeMasterKeyBox() const { return m_include; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* exportButton() const { return m_export; }

private:
    QCheckBox* m_include = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_export = nullptr;
};

} // namespace velkor

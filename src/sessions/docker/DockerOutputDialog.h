#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace velkor {

// "Output": a command's output in a scrolling, selectable monospace block, and "Close".
class DockerOutputDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DockerOutputDialog)

public:
    DockerOutputDialog(const QString& output, QWidget* parent);

    QString text() const;

private:
    QPlainTextEdit* m_text = nullptr;
};

} // namespace velkor

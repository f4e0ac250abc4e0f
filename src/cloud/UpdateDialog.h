#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDialog>
#include <QSslConfiguration>
#include <qcorotask.h>

#include "cloud/UpdateManifest.h"
#include "core/logs/LogLevel.h"

class QLabel;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;

namespace velkor {

class PreferencesStore;

// "Update available": the installed and the latest version, the release notes, and the way to the
// new installer: copy its link, or download it into a private folder, check its digest against
// the signed manifest and start that very file.
class UpdateDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateDialog)

public:
    struct Dependencies
    {
        QNetworkAccessManager& network;
        PreferencesStore& preferences;
        std::optional<QSslConfiguration> tls;
        QString downloadFolder;
        // Where failures and the installer's start are logged; none logs nothing.
        std::function<void(LogLevel, const QString&)> log{};
    };

    UpdateDialog(Dependencies dependencies, const QString& installedVersion, qint64 installedBuild,
                 UpdateManifest manifest, QWidget* parent = nullptr);
    ~UpdateDialog() override;

    QCoro::Task<void> startDownloadAndInstall();
    QCoro::Task<void> cancelDownload();

    bool downloading() const { return m_downloading; }
    double progress() const { return m_progress; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* installButton() const { return m_install; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* copyButton() const { return m_copy; }

private:
    void render();

    Dependencies m_deps;
    UpdateManifest m_manifest;
    QString m_installedVersion;
    qint64 m_installedBuild = 0;
    bool m_downloading = false;
    double m_progress = 0;
    std::optional<QString> m_errorText;
    std::optional<QString> m_statusText;
    std::shared_ptr<bool> m_cancelled;

    QLabel* m_notesTitle = nullptr;
    QLabel* m_notes = nullptr;
    QLabel* m_error = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_link = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_install = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace velkor

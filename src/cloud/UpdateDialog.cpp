/*
 * Shows an offered update and drives the way from the install button to a started installer. State
 * lives in plain members; methods change them and then call render(), which derives the widgets'
 * texts and visibility from them. Each download run shares a cancel flag with the dialog through
 * m_cancelled, and setting it, by cancelling or by destroying the dialog, stops both the transfer
 * and the coroutine waiting for it. That coroutine can resume after the dialog is gone, so it
 * works on its own copies and checks its QPointer and flag before it touches a member.
 */
#include "cloud/UpdateDialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "cloud/UpdateClient.h"
#include "cloud/UpdateInstaller.h"
#include "cloud/UpdateVersion.h"
#include "core/GuardedRun.h"
#include "widgets/DialogChrome.h"
#include "widgets/PlainLabel.h"
#include "widgets/PlainText.h"
#include "widgets/SnackBar.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {
namespace {

QLabel* plain(const QString& text, QWidget* parent)
{
    QLabel* label = plainTextLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Builds the widgets for both states, idle and downloading, once; render() then only shows, hides
// and fills them. The installed version and build are kept because they are compared with the
// manifest again just before an installer starts.
UpdateDialog::UpdateDialog(Dependencies d, const QString& version, qint64 build, UpdateManifest manifest,
                           QWidget* parent)
    : QDialog(parent), m_deps(std::move(d)), m_manifest(std::move(manifest)), m_installedVersion(version),
      m_installedBuild(build)
{
    setObjectName(QStringLiteral("updateDialog"));
    setWindowTitle(QStringLiteral("Update available"));
    setModal(true);
    setMaximumWidth(520 + 48);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(6);
    QLabel* title = plain(windowTitle(), this);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    column->addWidget(title);
    column->addWidget(
        plain(QStringLiteral("Installed: ") + version + QLatin1Char('+') + QString::number(build), this));
    // The build is appended only when the manifest has one: version 2.1.0 with build 45 gives
    // "2.1.0+45", without a build just "2.1.0".
    const QString latest =
        m_manifest.latestVersion +
        (m_manifest.latestBuild ? QLatin1Char('+') + QString::number(*m_manifest.latestBuild) : QString());
    column->addWidget(plain(QStringLiteral("Latest: ") + visibleText(latest), this));
    m_notesTitle = plain(QStringLiteral("Release notes:"), this);
    m_notes = plain(visibleMultilineText(m_manifest.notes.value_or(QString())), this);
    column->addWidget(m_notesTitle);
    column->addWidget(m_notes);
    m_error = plain(QString(), this);
    m_error->setObjectName(QStringLiteral("updateError"));
    setTextRole(m_error, TextRole::Error);
    column->addWidget(m_error);
    m_bar = new QProgressBar(this);
    // Progress is a fraction from 0 to 1, shown in thousandths: 0.437 puts the bar at 437.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    column->addWidget(m_bar);
    m_status = plain(QString(), this);
    m_status->setAlignment(Qt::AlignCenter);
    column->addWidget(m_status);
    m_link = plain(visibleText(m_manifest.downloadUrl.toDisplayString()), this);
    m_link->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room for two lines of text; a longer address is cut off here, but Copy link still takes it
    // whole from the manifest.
    m_link->setMaximumHeight(m_link->fontMetrics().lineSpacing() * 2 + 4);
    setTextRole(m_link, TextRole::Muted);
    column->addWidget(m_link);

    m_copy = new QPushButton(QStringLiteral("Copy link"), this);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    // "&&" shows one ampersand; a single one would be a mnemonic.
    m_install = new QPushButton(QStringLiteral("Download && Install"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    for (QPushButton* b : {m_copy, m_close, m_cancel}) {
        setButtonKind(b, ButtonKind::Text);
        // Buttons in a QDialog are auto-default unless told otherwise, which lets Enter press one
        // of them. None is left so here, the install button included.
        b->setAutoDefault(false);
    }
    setButtonKind(m_install, ButtonKind::Filled);
    m_install->setAutoDefault(false);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(m_manifest.downloadUrl.toString());
        SnackBar::show(this, QStringLiteral("Download link copied."));
    });
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_install, &QPushButton::clicked, this, [this] { spawn(startDownloadAndInstall()); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { spawn(cancelDownload()); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {m_cancel, m_copy, m_close, m_install})
        buttons->addWidget(b);
    column->addLayout(buttons);
    // Must come last, since render() uses nearly every widget pointer set above.
    render();
}

// The flag is shared, so a transfer that outlives the dialog still sees it. The pointer is null
// when no download is running.
UpdateDialog::~UpdateDialog()
{
    if (m_cancelled)
        *m_cancelled = true;
}

void UpdateDialog::render()
{
    const bool notes = m_manifest.notes.has_value() && !m_downloading;
    m_notesTitle->setVisible(notes);
    m_notes->setVisible(notes);
    m_error->setText(visibleMultilineText(m_errorText.value_or(QString())));
    m_error->setVisible(m_errorText.has_value());
    m_bar->setVisible(m_downloading);
    // The bar stays at 0 while the length of the download is unknown, because no progress is
    // reported then.
    m_bar->setValue(int(m_progress * 1000));
    m_status->setVisible(m_downloading);
    m_status->setText(m_statusText.value_or(QStringLiteral("Downloading...")));
    m_link->setVisible(!m_downloading);
    m_cancel->setVisible(m_downloading);
    m_copy->setVisible(!m_downloading);
    m_close->setVisible(!m_downloading);
    m_install->setVisible(!m_downloading);
    // A reason of several lines is shown whole: the dialog grows to the wrapped text.
    if (m_errorText && isVisible())
        growToContent(this);
}

// Runs one download from click to start or error. Everything after the co_await may happen with
// the dialog already destroyed, or with a newer download under way.
QCoro::Task<void> UpdateDialog::startDownloadAndInstall()
{
    if (m_downloading)
        co_return;
    const QPointer<UpdateDialog> self(this);
    m_downloading = true;
    m_errorText.reset();
    m_statusText = QStringLiteral("Downloading update...");
    m_progress = 0;
    // A new flag for each run: after a cancel and a quick restart, the old run still sees its own
    // flag set and cannot disturb the new one.
    const std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    m_cancelled = cancelled;
    render();

    // The client and the copies below live in the coroutine, not in the dialog, so they last
    // across the wait. The network manager is held by reference and must outlive the transfer.
    UpdateClient client(m_deps.network, m_deps.tls);
    const UpdateManifest manifest = m_manifest;
    const QString version = m_installedVersion;
    const qint64 build = m_installedBuild;
    auto download = client.downloadInstaller(manifest.downloadUrl, m_deps.downloadFolder,
                                             {.progress =
                                                  [self, cancelled](double p) {
                                                      if (self && !*cancelled) {
                                                          self->m_progress = p;
                                                          self->render();
                                                      }
                                                  },
                                              .cancelled = cancelled});
    Result<std::unique_ptr<PrivateInstaller>> installer = co_await std::move(download);
    // From here a failed download and a refused installer share one path: both end up as an error
    // in outcome.
    Result<void> outcome = installer ? Result<void>() : Result<void>(installer.error());
    if (installer && !*cancelled) {
        // The manifest was signed as a whole; what it names must still be newer than what runs.
        if (!isUpdateAvailable(build, version, manifest.latestBuild, manifest.latestVersion))
            outcome = Error{ErrorKind::Crypto, QStringLiteral("The offered version is not newer than the "
                                                              "installed one; it was not started.")};
        else
            outcome = verifyAndLaunchInstaller(**installer, manifest.sha256);
    }
    // A cancelled run leaves without a word, as cancelDownload() has already reset the display.
    // Leaving also destroys the installer object, which removes its files.
    if (!self || *cancelled)
        co_return;
    m_cancelled.reset();
    if (!outcome) {
        m_downloading = false;
        // What went wrong on the way, and what the user can do about it.
        QString reason = outcome.error().message.trimmed();
        // Only failures of the transfer get the advice; a failed check does not. Cancelled can't
        // be the user's doing here, since that case returned above. For example, "timed out"
        // becomes "Download failed: timed out. Try again later, ...".
        if (outcome.error().kind == ErrorKind::Network || outcome.error().kind == ErrorKind::Protocol ||
            outcome.error().kind == ErrorKind::Cancelled) {
            if (!reason.endsWith(QLatin1Char('.')))
                reason += QLatin1Char('.');
            reason +=
                QStringLiteral(" Try again later, or use Copy link to download the installer yourself.");
        }
        m_errorText = QStringLiteral("Download failed: ") + reason;
        if (m_deps.log)
            m_deps.log(LogLevel::Error, QStringLiteral("Update ") + manifest.latestVersion +
                                            QStringLiteral(": ") + outcome.error().message +
                                            QStringLiteral(" (") + manifest.downloadUrl.toDisplayString() +
                                            QLatin1Char(')'));
        m_progress = 0;
        render();
        co_return;
    }
    if (m_deps.log)
        m_deps.log(LogLevel::Info, QStringLiteral("Update ") + manifest.latestVersion +
                                       QStringLiteral(": the checked installer was started (") +
                                       manifest.downloadUrl.toDisplayString() + QLatin1Char(')'));
    // m_downloading stays true, so the install button remains hidden while this text shows for a
    // second before the dialog accepts.
    m_statusText = QStringLiteral("Launching installer...");
    render();
    QTimer::singleShot(1000, this, [self] {
        if (self)
            self->accept();
    });
}

// Resets the display at once, without waiting for the transfer to end. The flag must be set before
// the pointer is dropped, or the running coroutine would never learn of the cancel.
QCoro::Task<void> UpdateDialog::cancelDownload()
{
    if (m_cancelled)
        *m_cancelled = true;
    m_cancelled.reset();
    m_downloading = false;
    m_progress = 0;
    m_statusText.reset();
    render();
    co_return;
}

} // namespace velkor

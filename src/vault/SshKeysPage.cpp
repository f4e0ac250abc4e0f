#include "vault/SshKeysPage.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "vault/CardGrid.h"
#include "vault/CardMenu.h"
#include "vault/PageParts.h"
#include "widgets/AppCard.h"
#include "widgets/ElidedLabel.h"
#include "widgets/GlyphIcon.h"
#include "widgets/IconButton.h"
#include "widgets/SnackBar.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

namespace {

// One key's card: icon, name, whether a public key is saved, and the actions menu.
class SshKeyCardContent final : public QWidget
{
public:
    explicit SshKeyCardContent(std::function<void(const SshKey&, const QString&)> onAction)
    {
        m_name = pageParts::makeCardName(this);
        m_status = pageParts::makeCardDetail(this);
        auto* icon =
            new GlyphIcon(AppIcons::keychainIcon, 24, [](const AppTheme& t) { return t.colors.primary; });
        pageParts::makeCardRow(this, icon, {m_name, m_status})
            ->addWidget(
                makeCardMenuButton(
                    this, QStringLiteral("Key actions"),
                    {{QStringLiteral("Edit"), QStringLiteral("edit")},
                     {QStringLiteral("Delete"), QStringLiteral("delete")},
                     {QStringLiteral("Copy public key"), QStringLiteral("copy_public")}},
                    [this, onAction = std::move(onAction)](const QString& value) { onAction(m_key, value); }),
                0, Qt::AlignVCenter);
    }
    void bind(const SshKey& key)
    {
        m_key = key;
        m_name->setText(key.name());
        m_status->setText(key.publicKeyOpenSsh().trimmed().isEmpty() ? QStringLiteral("Public key not saved")
                                                                     : QStringLiteral("Public key saved"));
    }

private:
    SshKey m_key;
    ElidedLabel* m_name = nullptr;
    ElidedLabel* m_status = nullptr;
};

} // namespace

SshKeysPage::SshKeysPage(SshKeysPageActions actions, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("sshKeysPage"));
    const pageParts::Column page = pageParts::makeColumn(this);
    m_scroll = page.scroll;
    QWidget* column = page.content;
    QVBoxLayout* layout = page.layout;
    auto* add = new IconButton(AppIcons::addIcon, QStringLiteral("New SSH key"), column);
    connect(add, &QToolButton::clicked, this, [this] { m_actions.createSshKey(); });
    pageParts::addHeader(page, QStringLiteral("SSH keys"))->addWidget(add);

    m_empty = new QLabel(QStringLiteral("No SSH keys yet."), column);
    m_empty->setTextFormat(Qt::PlainText);
    tintEmptyLine();
    layout->addWidget(m_empty);

    m_grid = new CardGrid(
        {{980, 3}, {640, 2}, {0, 1}}, 0,
        [this](QWidget* parent) {
            auto* content = new SshKeyCardContent([this](const SshKey& key, const QString& action) {
                if (action == QLatin1String("edit"))
                    m_actions.editSshKey(key);
                else if (action == QLatin1String("delete"))
                    m_actions.deleteSshKey(key);
                else if (action == QLatin1String("copy_public"))
                    copyPublicKey(key);
            });
            // A tap on a key card does nothing.
            return new AppCard(content, {}, std::nullopt, parent);
        },
        [this](QWidget* card, qsizetype index) {
            static_cast<SshKeyCardContent*>(static_cast<AppCard*>(card)->child())->bind(m_keys.at(index));
        },
        column);
    m_grid->setCardAspect(cardAspect);
    m_grid->setObjectName(QStringLiteral("sshKeyGrid"));
    layout->addWidget(m_grid);
    layout->addStretch(1);
    m_grid->setScrollArea(m_scroll);
    setSshKeys({});
}

void SshKeysPage::setSshKeys(QList<SshKey> keys)
{
    m_keys = std::move(keys);
    m_empty->setVisible(m_keys.isEmpty());
    m_grid->setVisible(!m_keys.isEmpty());
    m_grid->setCount(m_keys.size());
}

QString SshKeysPage::missingPublicKeyHint()
{
    return QStringLiteral(
        "No public key saved. Edit this key and paste your OpenSSH public key line "
        "(ssh-ed25519/ssh-rsa).\nTip: you can derive it with: ssh-keygen -y -f <private_key_file>");
}

void SshKeysPage::copyPublicKey(const SshKey& key)
{
    const QString publicKey = key.publicKeyOpenSsh().trimmed();
    if (!publicKey.isEmpty()) {
        QGuiApplication::clipboard()->setText(publicKey);
        return;
    }
    if (isVisible())
        SnackBar::show(this, missingPublicKeyHint(), SnackBar::longDurationMs);
}

void SshKeysPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_empty)
        tintEmptyLine();
}

void SshKeysPage::tintEmptyLine()
{
    // The theme's on-surface-variant at 75 %, taken again when the theme changes.
    const QColor muted = AppTheme::withAlpha(AppTheme::of(this).colors.onSurfaceVariant, 0.75);
    const QString sheet = QStringLiteral("color: %1;").arg(muted.name(QColor::HexArgb));
    if (m_empty->styleSheet() != sheet)
        m_empty->setStyleSheet(sheet);
}

} // namespace velkor

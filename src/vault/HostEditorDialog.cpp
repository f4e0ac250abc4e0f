/*
 * Shows one host as a form and turns what the user leaves there into a HostEditorResult. The
 * constructor first settles the working values in m_v, then buildForm makes the controls and
 * syncControls puts m_v into them; that order matters, since syncControls uses controls that
 * buildForm creates. Choices and switches write to m_v as soon as they change, while the text
 * fields and tags keep their own content until checkedValues reads them. Choices that affect
 * others, the kind and the two TLS switches, change m_v first and then call syncControls again.
 * Save stores the checked values in m_answer before it accepts the dialog, so a cancelled dialog
 * has no answer.
 */
#include "vault/HostEditorDialog.h"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "vault/CollapsibleSection.h"
#include "vault/FormField.h"
#include "vault/HostTagEditor.h"
#include "widgets/AppIcons.h"
#include "widgets/SwitchButton.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

namespace {

constexpr int kPortFieldWidth = 110;
constexpr int kMaxPort = 65535;

// Each string is both the text shown and the value stored in the host. Rewording one would give
// hosts saved with the old text an extra entry beside the new one.
const QStringList kKexChoices{QStringLiteral("diffie-hellman-group14-sha1"),
                              QStringLiteral("diffie-hellman-group1-sha1")};
const QStringList kCipherChoices{QStringLiteral("aes128-cbc"), QStringLiteral("aes192-cbc"),
                                 QStringLiteral("aes256-cbc"), QStringLiteral("3des-cbc")};

// Decides both whether the SSH block is shown and whether pickKind keeps the SSH values. A kind
// left out here loses its key and algorithm choices as soon as it is picked.
bool usesSsh(ConnectionKind kind)
{
    return kind == ConnectionKind::Ssh || kind == ConnectionKind::Sftp || kind == ConnectionKind::Docker;
}

// A choice whose entries stand for texts; "Default" is the empty text. A preset text that is not
// among the entries (a host read from an imported file) gets an entry of its own, so it stays.
void fillAlgorithmChoice(QComboBox* box, const QStringList& choices, const QString& current)
{
    box->addItem(QStringLiteral("Default"), QString());
    for (const QString& choice : choices)
        box->addItem(choice, choice);
    if (!current.isEmpty() && !choices.contains(current))
        box->addItem(current, current);
    // An empty current text matches the "Default" entry at index 0. Any other text has an entry by
    // now, so the lookup finds one.
    box->setCurrentIndex(box->findData(current));
}

// A choice whose entries stand for ids (or none); an entry's text is cut with an ellipsis.
void addIdEntry(QComboBox* box, const QString& text, const std::optional<QString>& id)
{
    // No id is stored as an invalid QVariant rather than an empty string, so that idOf can tell
    // the two apart.
    box->addItem(text, id ? QVariant(*id) : QVariant());
}

// The reverse of addIdEntry: an invalid QVariant is none, anything else is the id as text.
std::optional<QString> idOf(const QVariant& data)
{
    return data.isValid() ? std::optional<QString>(data.toString()) : std::nullopt;
}

// Compares optionals, so none finds the entry that was added without an id, such as "Password
// only" at index 0. The result is -1 when no entry has the id, which buildForm uses to notice a
// key that is not in the list.
int indexOfId(const QComboBox* box, const std::optional<QString>& id)
{
    for (int i = 0; i < box->count(); ++i) {
        if (idOf(box->itemData(i)) == id)
            return i;
    }
    return -1;
}

// A switch row: the label (and its caption under it) at the left, the switch at the right.
SwitchButton* addSwitch(QVBoxLayout* layout, const QString& label, const QString& subtitle = {})
{
    // Made without a parent; adding the row to the layout at the end hands it, with its labels and
    // switch, to the widget that owns that layout.
    auto* row = new QWidget;
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    auto* title = new QLabel(label);
    title->setTextFormat(Qt::PlainText);
    texts->addWidget(title);
    if (!subtitle.isEmpty())
        texts->addWidget(makeCaption(subtitle));
    auto* box = new SwitchButton;
    // The visible label is a separate widget, so the switch gets the same text as its accessible
    // name for screen readers.
    box->setAccessibleName(label);
    title->setBuddy(box);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addLayout(texts, 1);
    line->addWidget(box, 0, Qt::AlignVCenter);
    layout->addWidget(row);
    return box;
}

} // namespace

// The starting values are corrected before any control exists, so that syncControls finds an entry
// for them. A group id without an entry would leave the group choice with nothing selected.
HostEditorDialog::HostEditorDialog(QWidget* parent, const QString& title, QList<HostGroup> groups,
                                   QList<SshKey> keys, HostEditorResult initial)
    : VaultDialog(parent, title, contentWidth), m_v(std::move(initial))
{
    setObjectName(QStringLiteral("hostEditor"));
    // Besides giving the OS choice a concrete value, this makes the OS equal to the kind's
    // default, so it follows when pickKind changes the kind.
    if (m_v.os == HostOs::Unknown)
        m_v.os = defaultHostOsForKind(m_v.kind);
    // A group that no longer exists shows, and saves, as "No group".
    const bool groupExists =
        m_v.groupId && std::any_of(groups.begin(), groups.end(),
                                   [this](const HostGroup& g) { return g.id() == *m_v.groupId; });
    if (!groupExists)
        m_v.groupId.reset();
    buildForm(groups, keys);
    syncControls();
}

// Text fields get their content here and syncControls never rewrites it, so typed text survives a
// change of kind or TLS mode. Choices only get their entries here; their selection comes from
// syncControls. The signals are connected at the end, when all the controls their handlers use
// exist.
void HostEditorDialog::buildForm(const QList<HostGroup>& groups, const QList<SshKey>& keys)
{
    QVBoxLayout* form = contentLayout();
    const QColor iconColor = AppTheme::of(parentWidget()).iconColor();

    m_kind = new QComboBox;
    // Enum values are stored as int item data. The handlers cast them back and syncControls looks
    // them up by the same int, so the order of the entries does not matter.
    for (ConnectionKind kind : allConnectionKinds())
        m_kind->addItem(enumLabel(kind), static_cast<int>(kind));
    form->addWidget(new FormField(QStringLiteral("Type"), m_kind));

    m_os = new QComboBox;
    m_os->setIconSize({18, 18});
    for (HostOs os : allHostOses())
        m_os->addItem(AppIcons::icon(hostOsIcon(os), iconColor), enumLabel(os), static_cast<int>(os));
    form->addWidget(new FormField(QStringLiteral("OS"), m_os));

    m_title = new QLineEdit(m_v.title);
    m_titleField = new FormField(QStringLiteral("Connection name"), m_title);
    form->addWidget(m_titleField);

    m_smart = new QComboBox;
    // The invalid QVariant means the host has no setting of its own. This entry has to stay first,
    // because syncControls selects index 0 for none instead of searching for it.
    m_smart->addItem(QStringLiteral("Default (Global setting)"), QVariant());
    m_smart->addItem(QStringLiteral("Enabled"), true);
    m_smart->addItem(QStringLiteral("Disabled"), false);
    form->addWidget(new FormField(QStringLiteral("Smart Autocomplete"), m_smart,
                                  QStringLiteral("Suggest commands while typing.")));

    m_tunnel = new QComboBox;
    // As with the autocomplete choice, the entry without a value must stay at index 0.
    m_tunnel->addItem(QStringLiteral("Inherit (Global setting)"), QVariant());
    for (AppTunnelRoutingMode mode : allAppTunnelRoutingModes())
        m_tunnel->addItem(enumLabel(mode), static_cast<int>(mode));
    form->addWidget(new FormField(
        QStringLiteral("App Tunnel routing"), m_tunnel,
        QStringLiteral("Per-host override. Use “Require” + kill switch for leak-proof behavior.")));

    m_address = new QLineEdit(m_v.host);
    m_addressField = new FormField(QStringLiteral("Address / Hostname"), m_address);
    form->addWidget(m_addressField);

    auto* userRow = new QHBoxLayout;
    userRow->setSpacing(12);
    m_user = new QLineEdit(m_v.username);
    userRow->addWidget(new FormField(QStringLiteral("User"), m_user), 1, Qt::AlignTop);
    m_port = new QLineEdit(QString::number(m_v.port));
    m_port->setInputMethodHints(Qt::ImhDigitsOnly);
    m_portField = new FormField(QStringLiteral("Port"), m_port);
    m_portField->setFixedWidth(kPortFieldWidth);
    userRow->addWidget(m_portField, 0, Qt::AlignTop);
    form->addLayout(userRow);
    // The port's column is narrow; its error takes the row's width so that it is read whole.
    auto* portErrorRow = new QVBoxLayout;
    portErrorRow->setContentsMargins(0, 0, 0, 0);
    form->addLayout(portErrorRow);
    m_portField->placeErrorIn(portErrorRow);

    m_password = makeSecretField();
    m_password->setText(m_v.password);
    form->addWidget(new FormField(QStringLiteral("Password (optional)"), m_password));

    m_sshBlock = new QWidget;
    auto* sshLayout = new QVBoxLayout(m_sshBlock);
    sshLayout->setContentsMargins(0, 0, 0, 0);
    sshLayout->setSpacing(10);
    m_sshKey = new QComboBox;
    addIdEntry(m_sshKey, QStringLiteral("Password only"), std::nullopt);
    for (const SshKey& key : keys)
        addIdEntry(m_sshKey, key.name(), key.id());
    // A key id that is not in the list keeps an entry of its own, so opening and saving the host
    // does not drop the reference. A missing group is treated the other way: the constructor
    // clears it.
    if (m_v.sshKeyId && indexOfId(m_sshKey, m_v.sshKeyId) < 0)
        addIdEntry(m_sshKey, QStringLiteral("Key not in the keychain"), m_v.sshKeyId);
    sshLayout->addWidget(new FormField(QStringLiteral("SSH key (optional)"), m_sshKey,
                                       QStringLiteral("Uses public-key authentication when set.")));
    m_sshSection = new CollapsibleSection(QStringLiteral("Advanced (SSH/SFTP only)"));
    QVBoxLayout* ssh = m_sshSection->contentLayout();
    m_legacy = addSwitch(ssh, QStringLiteral("Legacy compatibility mode"),
                         QStringLiteral("Allows older SSH algorithms for legacy hardware. Less secure."));
    m_kex = new QComboBox;
    fillAlgorithmChoice(m_kex, kKexChoices, m_v.sshPreferredKex);
    ssh->addWidget(new FormField(QStringLiteral("Preferred KEX (optional)"), m_kex,
                                 QStringLiteral("Forces a specific key-exchange when possible.")));
    m_cipher = new QComboBox;
    fillAlgorithmChoice(m_cipher, kCipherChoices, m_v.sshPreferredCipher);
    ssh->addWidget(new FormField(QStringLiteral("Preferred cipher (optional)"), m_cipher,
                                 QStringLiteral("Forces a specific cipher when possible.")));
    sshLayout->addWidget(m_sshSection);
    form->addWidget(m_sshBlock);

    m_subtitle = new QLineEdit(m_v.subtitle);
    form->addWidget(new FormField(QStringLiteral("Subtitle (optional)"), m_subtitle));

    m_group = new QComboBox;
    addIdEntry(m_group, QStringLiteral("No group"), std::nullopt);
    for (const HostGroup& group : groups)
        addIdEntry(m_group, group.name(), group.id());
    form->addWidget(new FormField(QStringLiteral("Group"), m_group));
    // Key and group names can be long. With this policy the boxes ask for room for 16 characters
    // and an icon instead of the longest entry, so one long name cannot widen the form.
    for (QComboBox* box : {m_sshKey, m_group}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(16);
    }

    m_tags = new HostTagEditor(m_v.tags);
    form->addWidget(m_tags);

    m_ftpSection = new CollapsibleSection(QStringLiteral("Advanced (FTP only)"));
    QVBoxLayout* ftp = m_ftpSection->contentLayout();
    m_explicitTls = addSwitch(ftp, QStringLiteral("Use explicit TLS (FTPS)"));
    m_implicitTls = addSwitch(ftp, QStringLiteral("Use implicit TLS (FTPS, port 990)"));
    m_allowInsecure =
        addSwitch(ftp, QStringLiteral("Allow insecure TLS certificates"),
                  QStringLiteral("Skips certificate/hostname verification (CN mismatch, self-signed)."));
    m_dataMode = new QComboBox;
    for (FtpDataMode mode : allFtpDataModes())
        m_dataMode->addItem(enumLabel(mode), static_cast<int>(mode));
    ftp->addWidget(new FormField(QStringLiteral("Data connection mode"), m_dataMode));
    m_natWorkaround = addSwitch(ftp, QStringLiteral("Passive NAT workaround"),
                                QStringLiteral("Use control connection host for PASV data connection."));
    m_tlsDomain = new QLineEdit(m_v.ftpTlsDomain);
    ftp->addWidget(new FormField(QStringLiteral("TLS domain (optional)"), m_tlsDomain,
                                 QStringLiteral("Defaults to host if empty.")));
    form->addWidget(m_ftpSection);
    form->addStretch(1);

    m_cancel = addAction(QStringLiteral("Cancel"), ButtonKind::Text);
    m_save = addAction(QStringLiteral("Save"), ButtonKind::Filled);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &HostEditorDialog::save);

    // The activated signal comes only from a choice by the user, not from setCurrentIndex. It also
    // comes when the current entry is picked again, which pickKind ignores.
    connect(m_kind, &QComboBox::activated, this,
            [this](int index) { pickKind(static_cast<ConnectionKind>(m_kind->itemData(index).toInt())); });
    connect(m_os, &QComboBox::activated, this,
            [this](int index) { m_v.os = static_cast<HostOs>(m_os->itemData(index).toInt()); });
    connect(m_smart, &QComboBox::activated, this, [this](int index) {
        // An invalid QVariant has to become none here; toBool alone would turn it into false,
        // which is the "Disabled" choice.
        const QVariant data = m_smart->itemData(index);
        m_v.enableSmartAutocomplete = data.isValid() ? std::optional<bool>(data.toBool()) : std::nullopt;
    });
    connect(m_tunnel, &QComboBox::activated, this, [this](int index) {
        const QVariant data = m_tunnel->itemData(index);
        m_v.appTunnelMode =
            data.isValid() ? std::optional(static_cast<AppTunnelRoutingMode>(data.toInt())) : std::nullopt;
    });
    connect(m_sshKey, &QComboBox::activated, this,
            [this](int index) { m_v.sshKeyId = idOf(m_sshKey->itemData(index)); });
    connect(m_group, &QComboBox::activated, this,
            [this](int index) { m_v.groupId = idOf(m_group->itemData(index)); });
    connect(m_kex, &QComboBox::activated, this,
            [this](int index) { m_v.sshPreferredKex = m_kex->itemData(index).toString(); });
    connect(m_cipher, &QComboBox::activated, this,
            [this](int index) { m_v.sshPreferredCipher = m_cipher->itemData(index).toString(); });
    connect(m_dataMode, &QComboBox::activated, this, [this](int index) {
        m_v.ftpDataMode = static_cast<FtpDataMode>(m_dataMode->itemData(index).toInt());
    });
    connect(m_legacy, &SwitchButton::toggled, this, [this](bool on) { m_v.sshLegacyCompat = on; });
    connect(m_allowInsecure, &SwitchButton::toggled, this, [this](bool on) { m_v.ftpAllowInsecureTls = on; });
    connect(m_natWorkaround, &SwitchButton::toggled, this,
            [this](bool on) { m_v.ftpPassiveNatWorkaround = on; });
    connect(m_explicitTls, &SwitchButton::toggled, this, &HostEditorDialog::setExplicitTls);
    connect(m_implicitTls, &SwitchButton::toggled, this, &HostEditorDialog::setImplicitTls);
    // Opening a section, like adding or removing a tag, changes the height of the content, so the
    // dialog is fitted again.
    for (CollapsibleSection* section : {m_sshSection, m_ftpSection})
        connect(section, &CollapsibleSection::expandedChanged, this, [this] { refit(); });
    connect(m_tags, &HostTagEditor::tagsChanged, this, [this] { refit(); });

    // Required fields lose their mark as soon as they are typed into; the port is checked as typed.
    connect(m_title, &QLineEdit::textEdited, m_titleField, [this] { m_titleField->setError({}); });
    connect(m_address, &QLineEdit::textEdited, m_addressField, [this] { m_addressField->setError({}); });
    // Unlike textEdited, textChanged is also emitted for setText, so the port that pickKind fills
    // in is checked too. An empty text gives no error and so clears the mark.
    connect(m_port, &QLineEdit::textChanged, m_portField,
            [this](const QString& text) { m_portField->setError(portError(text).value_or(QString())); });
}

// Moves the form to another kind. Values still at the old kind's defaults change to the new
// defaults, SSH values are dropped when the new kind does not use SSH, and the FTP values mostly
// stay. Picking the current kind again changes nothing.
void HostEditorDialog::pickKind(ConnectionKind kind)
{
    const ConnectionKind previous = m_v.kind;
    if (kind == previous)
        return;
    // The old defaults are worked out before m_v.kind is overwritten, since they are what tells an
    // untouched value from a chosen one. If the old default is 22, a port text of "22" is
    // replaced, while "2222" or an empty text stays.
    const QString previousPort = QString::number(defaultPort(previous));
    const HostOs previousOs = defaultHostOsForKind(previous);
    m_v.kind = kind;
    // Defaults follow the kind; what the user chose stays.
    if (m_port->text().trimmed() == previousPort)
        m_port->setText(QString::number(defaultPort(kind)));
    // An OS picked by hand that happens to be the old kind's default cannot be told from an
    // untouched one, so it changes as well.
    if (m_v.os == previousOs)
        m_v.os = defaultHostOsForKind(kind);
    if (kind != ConnectionKind::Ftp)
        m_ftpSection->setExpanded(false);
    // The SSH block is about to be hidden, so its values are cleared rather than saved unseen.
    // Going back to an SSH kind does not restore them. Moving between Ssh, Sftp and Docker keeps
    // them.
    if (!usesSsh(kind)) {
        m_sshSection->setExpanded(false);
        m_v.sshLegacyCompat = false;
        m_v.sshPreferredKex.clear();
        m_v.sshPreferredCipher.clear();
        m_v.sshKeyId.reset();
    }
    // Without a TLS mode the switch for this flag is disabled, so a flag left on could not be
    // turned off by the user. A host loaded in that state loses the flag here.
    if (!m_v.ftpUseExplicitTls && !m_v.ftpImplicitTls)
        m_v.ftpAllowInsecureTls = false;
    // Has to come before refit, because it decides which blocks are visible and so how tall the
    // content is.
    syncControls();
    refit();
}

// Keeps at most one TLS mode on. With implicit TLS on, switching explicit on turns implicit off
// and keeps the insecure flag, as one mode is still active. Switching explicit off again leaves
// neither, and the flag is cleared. The other switch is moved by syncControls with its signals
// blocked, so setImplicitTls does not run in turn.
void HostEditorDialog::setExplicitTls(bool on)
{
    m_v.ftpUseExplicitTls = on;
    if (on)
        m_v.ftpImplicitTls = false;
    if (!m_v.ftpUseExplicitTls && !m_v.ftpImplicitTls)
        m_v.ftpAllowInsecureTls = false;
    syncControls();
}

// The mirror of setExplicitTls, with the same rules. Turning implicit TLS on also disables the TLS
// domain field through syncControls, but the text in it is kept and still goes into the result.
void HostEditorDialog::setImplicitTls(bool on)
{
    m_v.ftpImplicitTls = on;
    if (on)
        m_v.ftpUseExplicitTls = false;
    if (!m_v.ftpUseExplicitTls && !m_v.ftpImplicitTls)
        m_v.ftpAllowInsecureTls = false;
    syncControls();
}

void HostEditorDialog::syncControls()
{
    // The named array keeps the blockers alive until the function returns. Without them, setting a
    // switch could call its toggled handler, and the TLS handlers call this function again. A
    // choice or switch that is newly set below needs a blocker here as well. The line edits are
    // missing because their text is not set here.
    const QSignalBlocker blockers[] = {
        QSignalBlocker(m_kind),          QSignalBlocker(m_os),
        QSignalBlocker(m_smart),         QSignalBlocker(m_tunnel),
        QSignalBlocker(m_sshKey),        QSignalBlocker(m_group),
        QSignalBlocker(m_kex),           QSignalBlocker(m_cipher),
        QSignalBlocker(m_dataMode),      QSignalBlocker(m_legacy),
        QSignalBlocker(m_explicitTls),   QSignalBlocker(m_implicitTls),
        QSignalBlocker(m_allowInsecure), QSignalBlocker(m_natWorkaround),
    };
    m_kind->setCurrentIndex(m_kind->findData(static_cast<int>(m_v.kind)));
    m_os->setCurrentIndex(m_os->findData(static_cast<int>(m_v.os)));
    // findData is used only for a real value; none goes straight to the "Default" entry at index
    // 0. The tunnel choice below works the same way.
    m_smart->setCurrentIndex(m_v.enableSmartAutocomplete ? m_smart->findData(*m_v.enableSmartAutocomplete)
                                                         : 0);
    m_tunnel->setCurrentIndex(m_v.appTunnelMode ? m_tunnel->findData(static_cast<int>(*m_v.appTunnelMode))
                                                : 0);
    // The id is none, one from the list, or the one buildForm added an entry for, so the lookup
    // finds an entry in each case.
    m_sshKey->setCurrentIndex(indexOfId(m_sshKey, m_v.sshKeyId));
    m_group->setCurrentIndex(indexOfId(m_group, m_v.groupId));
    m_kex->setCurrentIndex(m_kex->findData(m_v.sshPreferredKex));
    m_cipher->setCurrentIndex(m_cipher->findData(m_v.sshPreferredCipher));
    m_dataMode->setCurrentIndex(m_dataMode->findData(static_cast<int>(m_v.ftpDataMode)));
    m_legacy->setChecked(m_v.sshLegacyCompat);
    m_explicitTls->setChecked(m_v.ftpUseExplicitTls);
    m_implicitTls->setChecked(m_v.ftpImplicitTls);
    m_allowInsecure->setChecked(m_v.ftpAllowInsecureTls);
    m_natWorkaround->setChecked(m_v.ftpPassiveNatWorkaround);
    // The certificate switch needs one of the two TLS modes, the TLS domain explicit TLS in
    // particular. Disabling them leaves their content alone.
    m_allowInsecure->setEnabled(m_v.ftpUseExplicitTls || m_v.ftpImplicitTls);
    m_tlsDomain->setEnabled(m_v.ftpUseExplicitTls);
    m_sshBlock->setVisible(usesSsh(m_v.kind));
    m_ftpSection->setVisible(m_v.kind == ConnectionKind::Ftp);
}

// Needs no dialog, so it serves both the check while typing and the one on Save. Spaces around the
// number are ignored, as they are when checkedValues reads it.
std::optional<QString> HostEditorDialog::portError(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    // ok is false for text such as "22a" and for numbers too large for an int. "0" and "70000" do
    // parse and are turned down by the range instead.
    const int port = trimmed.toInt(&ok);
    if (ok && port >= 1 && port <= kMaxPort)
        return std::nullopt;
    return QStringLiteral("Enter a port from 1 to 65535.");
}

// Sets or clears the error of all three checked fields before it decides, so the user sees the
// problems together rather than one per attempt. Calling it therefore changes what the form shows,
// even when no dialog is closed.
std::optional<HostEditorResult> HostEditorDialog::checkedValues()
{
    const QString title = m_title->text().trimmed();
    const QString address = m_address->text().trimmed();
    const std::optional<QString> portProblem = portError(m_port->text());
    m_titleField->setError(title.isEmpty() ? QStringLiteral("Enter a connection name.") : QString());
    m_addressField->setError(address.isEmpty() ? QStringLiteral("Enter an address or hostname.") : QString());
    m_portField->setError(portProblem.value_or(QString()));
    if (title.isEmpty() || address.isEmpty() || portProblem)
        return std::nullopt;

    // Works on a copy, so m_v and the form stay as they are and the dialog can go on being edited.
    HostEditorResult result = m_v;
    result.title = title;
    result.subtitle = m_subtitle->text().trimmed();
    result.host = address;
    const QString portText = m_port->text().trimmed();
    // The text has passed portError, so toInt cannot fail here. An empty text stands for the
    // default port of the kind now chosen.
    result.port = portText.isEmpty() ? defaultPort(m_v.kind) : portText.toInt();
    result.username = m_user->text().trimmed();
    // The only text taken untrimmed: spaces at either end can be part of a password.
    result.password = m_password->text();
    result.tags = m_tags->tags();
    result.ftpTlsDomain = m_tlsDomain->text().trimmed();
    return result;
}

void HostEditorDialog::save()
{
    std::optional<HostEditorResult> result = checkedValues();
    if (!result) {
        // The order is that of the form from top to bottom, so the user is taken to the uppermost
        // field with an error, and the loop stops there.
        for (FormField* field : {m_titleField, m_addressField, m_portField}) {
            if (!field->error().isEmpty()) {
                revealField(field->control());
                break;
            }
        }
        return;
    }
    // Stored before accept, so that the answer is already there for whoever reacts to the dialog
    // finishing.
    m_answer = std::move(result);
    accept();
}

// The focus goes to the connection name although the Type choice comes first in the form, so
// typing can start at once.
void HostEditorDialog::showEvent(QShowEvent* event)
{
    VaultDialog::showEvent(event);
    m_title->setFocus(Qt::OtherFocusReason);
}

// Title, lists and starting values are taken by value because a coroutine can outlive the caller's
// arguments, and references would then dangle. The context is used only before the wait.
QCoro::Task<std::optional<HostEditorResult>> showHostEditor(QWidget* context, QString title,
                                                            QList<HostGroup> groups, QList<SshKey> keys,
                                                            HostEditorResult initial)
{
    // Made outside the co_await: GCC 12 destroys temporaries of a conditional inside one twice.
    auto* dialog = new HostEditorDialog(context ? context->window() : nullptr, title, std::move(groups),
                                        std::move(keys), std::move(initial));
    co_return co_await askDialog(dialog);
}

} // namespace velkor

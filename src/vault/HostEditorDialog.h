#pragma once

#include <optional>

#include <QList>
#include <qcorotask.h>

#include "core/model/HostGroup.h"
#include "core/model/SshKey.h"
#include "vault/HostEditorResult.h"
#include "vault/VaultDialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace velkor {

class SwitchButton;

class CollapsibleSection;
class FormField;
class HostTagEditor;

// The modal form in which one host is created or edited. It saves nothing: Save answers a
// HostEditorResult with every field. Save checks the form first: a blank connection name or
// address, or a port outside 1..65535, is shown at its field and the dialog stays open with
// everything as typed.
class HostEditorDialog final : public VaultDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HostEditorDialog)

public:
    static constexpr int contentWidth = 560;

    HostEditorDialog(QWidget* parent, const QString& title, QList<HostGroup> groups, QList<SshKey> keys,
                     HostEditorResult initial);

    // Set once Save succeeded.
    const std::optional<HostEditorResult>& answer() const { return m_answer; }
    // What Save would answer now, or the first field's error.
    std::optional<HostEditorResult> checkedValues();

    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    HostTagEditor* tagEditor() const { return m_tags; }
    CollapsibleSection* sshSection() const { return m_sshSection; }
    CollapsibleSection* ftpSection() const { return m_ftpSection; }

    // The port field's check: none when the text is a port or empty (the kind's default).
    static std::optional<QString> portError(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildForm(const QList<HostGroup>& groups, const QList<SshKey>& keys);
    void pickKind(ConnectionKind kind);
    void setExplicitTls(bool on);
    void setImplicitTls(bool on);
    // Puts the working values into the controls and shows the blocks of the current kind.
    void syncControls();
    void save();

    HostEditorResult m_v; // the working values of the choices and switches
    std::optional<HostEditorResult> m_answer;

    QComboBox* m_kind = nullptr;
    QComboBox* m_os = nullptr;
    QLineEdit* m_title = nullptr;
    QComboBox* m_smart = nullptr;
    QComboBox* m_tunnel = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_password = nullptr;
    QWidget* m_sshBlock = nullptr;
    QComboBox* m_sshKey = nullptr;
    CollapsibleSection* m_sshSection = nullptr;
    SwitchButton* m_legacy = nullptr;
    QComboBox* m_kex = nullptr;
    QComboBox* m_cipher = nullptr;
    QLineEdit* m_subtitle = nullptr;
    QComboBox* m_group = nullptr;
    HostTagEditor* m_tags = nullptr;
    CollapsibleSection* m_ftpSection = nullptr;
    SwitchButton* m_explicitTls = nullptr;
    SwitchButton* m_implicitTls = nullptr;
    SwitchButton* m_allowInsecure = nullptr;
    QComboBox* m_dataMode = nullptr;
    SwitchButton* m_natWorkaround = nullptr;
    QLineEdit* m_tlsDomain = nullptr;
    FormField* m_titleField = nullptr;
    FormField* m_addressField = nullptr;
    FormField* m_portField = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

// Opens the host editor over the context's window and waits for it: the answer of Save, or none
// when the user cancelled or dismissed it. An os of unknown opens as the kind's default OS.
QCoro::Task<std::optional<HostEditorResult>> showHostEditor(QWidget* context, QString title,
                                                            QList<HostGroup> groups, QList<SshKey> keys,
                                                            HostEditorResult initial);

} // namespace velkor

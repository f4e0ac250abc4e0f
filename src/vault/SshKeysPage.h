#pragma once

#include <functional>

#include <QList>
#include <QWidget>

#include "core/model/SshKey.h"

class QLabel;
class QScrollArea;

namespace velkor {

class CardGrid;

struct SshKeysPageActions
{
    std::function<void()> createSshKey;
    std::function<void(const SshKey&)> editSshKey;
    std::function<void(const SshKey&)> deleteSshKey;
};

// The keychain: the vault's SSH keys as a grid of cards, with creating, editing and deleting
// keys (the home state's operations) and copying a key's public key line to the clipboard.
class SshKeysPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SshKeysPage)

public:
    static constexpr double cardAspect = 4.6;

    explicit SshKeysPage(SshKeysPageActions actions, QWidget* parent = nullptr);

    void setSshKeys(QList<SshKey> keys);
    const QList<SshKey>& sshKeys() const { return m_keys; }
    // Puts the trimmed public key line on the clipboard, or shows how to get one.
    void copyPublicKey(const SshKey& key);

    CardGrid* grid() const { return m_grid; }
    QLabel* emptyLine() const { return m_empty; }

    static QString missingPublicKeyHint();

protected:
    void changeEvent(QEvent* event) override;

private:
    void tintEmptyLine();
    SshKeysPageActions m_actions;
    QList<SshKey> m_keys;
    QScrollArea* m_scroll = nullptr;
    CardGrid* m_grid = nullptr;
    QLabel* m_empty = nullptr;
};

} // namespace velkor

#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QMap>
#include <QPointer>
#include <QScrollArea>

#include "sessions/WorkspaceSession.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;

class QPropertyAnimation;
class QToolButton;

namespace velkor {

class SessionTab;

// The row of tabs over the workspace: one tab per split group, in the order of the groups. A tab
// shows the group's label, is selected while it holds the active session, selects its group's
// first session when tapped, closes the whole group from its cross, and can be renamed in place
// (double tap) when it is a real split group.
class SessionTabStrip final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionTabStrip)

public:
    using SessionPtr = std::shared_ptr<WorkspaceSession>;
    struct Inputs
    {
        QList<SessionPtr> sessions;
        QMap<QString, QString> labels;
        int activeIndex = 0;
    };

    explicit SessionTabStrip(QWidget* parent = nullptr);
    ~SessionTabStrip() override;

    void setInputs(const Inputs& inputs);
    void setOnSelect(std::function<void(int)> callback) { m_onSelect = std::move(callback); }
    void setOnClose(std::function<void(int)> callback) { m_onClose = std::move(callback); }
    void setOnRename(std::function<void(const QString&, const QString&)> callback)
    {
        m_onRename = std::move(callback);
    }
    // The rename field went away, kept or cancelled.
    void setOnRenameEnded(std::function<void()> callback) { m_onRenameEnded = std::move(callback); }

    // A split group: at least 2 members, the first of kind SSH or RDP.
    static bool isSplitGroupTab(const QList<SessionPtr>& members);
    QString splitGroupTabLabel(const QString& groupId, const QList<SessionPtr>& members) const;

    // The shown tabs (for tests and the window's own checks).
    QList<SessionTab*> tabs() const;
    QLabel* emptyLabel() const { return m_empty; }
    std::optional<QString> editingGroupId() const { return m_editingGroupId; }

    void startGroupRename(const QString& groupId, const QString& currentLabel);
    void commitGroupRename(const QString& groupId);
    void cancelGroupRename();

    QSize sizeHint() const override;

    // The arrows shown at an end while tabs lie beyond it.
    QToolButton* scrollLeftButton() const { return m_scrollLeft; }
    QToolButton* scrollRightButton() const { return m_scrollRight; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Group
    {
        QString id;
        QList<SessionPtr> members;
        int firstIndex = 0;
    };
    // What a tab shows and does; the strip is rebuilt only when these change, so a statistics
    // sample (which changes none of them) keeps the tabs and the hover under the mouse.
    struct TabFace
    {
        QString groupId;
        QString label;
        bool selected = false;
        int firstIndex = 0;
        bool renamable = false;
        bool operator==(const TabFace&) const = default;
    };
    QList<Group> groups() const;
    QList<TabFace> faces() const;
    std::optional<QString> activeGroupId() const;
    void rebuild();
    // Updates the tabs whose face changed; false when the groups are not the ones shown.
    bool updateInPlace(const QList<TabFace>& now);
    void bindTab(SessionTab* tab, const TabFace& face);
    void scrollActiveIntoView();
    void updateScrollArrows();
    void scrollBy(int pixels);

    QWidget* m_row;
    QHBoxLayout* m_layout;
    QLabel* m_empty;
    QToolButton* m_scrollLeft;
    QToolButton* m_scrollRight;
    QPointer<QPropertyAnimation> m_slide;
    Inputs m_inputs;
    QMap<QString, QPointer<SessionTab>> m_tabKeys;
    std::optional<QList<TabFace>> m_shown;
    std::optional<QString> m_lastActiveGroupId;
    qsizetype m_lastSessionCount = 0;
    std::optional<QString> m_editingGroupId;
    QPointer<QLineEdit> m_renameField;
    std::function<void(int)> m_onSelect;
    std::function<void(int)> m_onClose;
    std::function<void(const QString&, const QString&)> m_onRename;
    std::function<void()> m_onRenameEnded;
};

// One tab of the strip: a selectable chip with its label (or the rename field) and a cross.
class SessionTab final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionTab)

public:
    SessionTab(const QString& groupId, const QString& label, bool selected, QWidget* parent = nullptr);

    const QString& groupId() const { return m_groupId; }
    QString label() const;
    bool isSelected() const { return m_selected; }
    void setFace(const QString& label, bool selected);
    QWidget* closeButton() const { return m_close; }
    // Replaces the label with a field; returns it.
    QLineEdit* showRenameField(const QString& text);

    std::function<void()> onTap;
    std::function<void()> onDoubleTap;
    std::function<void()> onClose;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_groupId;
    bool m_selected;
    bool m_hovered = false;
    QLabel* m_label;
    QWidget* m_close;
};

} // namespace velkor

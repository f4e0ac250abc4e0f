/*
 * Builds the widget trees of the dashboard's sections from lists of containers, images, volumes
 * and networks, and decides which actions a container offers. The make functions return an
 * unparented widget that the caller must place or delete; the listing ones fall back to a centred
 * message when their list is empty. Listing rows go through scrollingList and listRow, and remote
 * values pass through visibleText on the way. The containers panel also stores each container's id
 * and running state as widget properties, which updateDockerContainersPanel later compares to
 * decide whether new texts can go into the existing cards.
 */
#include "sessions/docker/DockerPanels.h"

#include <initializer_list>
#include <utility>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/AppIcons.h"
#include "widgets/FlowLayout.h"
#include "widgets/PlainLabel.h"
#include "widgets/PlainText.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

// Scales from the label's own font, so the heading follows the application's text size: a 10 pt
// base gives 14 pt.
QLabel* dockerHeading(const QString& text)
{
    QLabel* label = plainTextLabel(text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    label->setFont(font);
    return label;
}

namespace {

const QString kBullet = QStringLiteral(" \u2022 ");

// Parts of a status line joined by bullets; a value the engine left empty takes its label and
// bullet with it (podman reports no network scope, a container may publish no ports).
QString bulletLine(std::initializer_list<std::pair<QString, QString>> parts)
{
    // The emptiness test trims, but the shown value does not: a value of only spaces is dropped,
    // while one with outer spaces goes to visibleText with them. For example {"ID: ", "abc"} and
    // {"Size: ", ""} give "ID: abc", with no trailing bullet.
    QStringList shown;
    for (const auto& [label, value] : parts)
        if (!value.trimmed().isEmpty())
            shown << label + visibleText(value);
    return shown.join(kBullet);
}

QLabel* plain(const QString& text, QWidget* parent = nullptr)
{
    return plainTextLabel(text, parent);
}

QLabel* heading(const QString& text)
{
    return dockerHeading(text);
}

// Stands in for a whole list, so it holds no cards or rows that a later lookup by object name
// could find.
QWidget* emptyPanel(const QString& text)
{
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    QLabel* label = plain(text);
    label->setObjectName(QStringLiteral("dockerEmptyText"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return panel;
}

// A scrolling column of rows, the rows made by `addRows`.
QWidget* scrollingList(const std::function<void(QVBoxLayout*)>& addRows)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dockerList"));
    // Lets the inner widget follow the viewport's width; otherwise it would stay at its own size
    // hint when the pane is resized.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(8);
    // Runs before this function returns, which is why callers may pass lambdas that capture their
    // lists by reference.
    addRows(column);
    // Takes up the spare height below the last row, so a short list stays at the top instead of
    // spreading over the viewport.
    column->addStretch(1);
    // Comes after the layout is set and filled, as QScrollArea requires of its widget; from here
    // the scroll area owns the inner widget and all rows.
    scroll->setWidget(inner);
    return scroll;
}

// One row of a listing: a bold title and a subtitle, all remote text shown as it is.
QFrame* listRow(const QString& title, const QString& subtitle)
{
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("dockerRow"));
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(2);
    QLabel* titleLabel = plain(title);
    titleLabel->setObjectName(QStringLiteral("dockerRowTitle"));
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    QLabel* subtitleLabel = plain(subtitle);
    subtitleLabel->setObjectName(QStringLiteral("dockerRowSubtitle"));
    layout->addWidget(titleLabel);
    layout->addWidget(subtitleLabel);
    return row;
}

QWidget* statCard(const QString& title, const QString& value, const QString& subtitle, const AppIcon& icon,
                  const QColor& color)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("dockerStatCard"));
    card->setFixedSize(200, 120);
    // The selector names this one object because QLabel derives from QFrame: a rule for QFrame
    // would draw the border around each label inside the card as well.
    card->setStyleSheet(
        QStringLiteral("#dockerStatCard { border: 1px solid palette(mid); border-radius: 12px; }"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    auto* top = new QHBoxLayout;
    auto* iconLabel = new QLabel;
    iconLabel->setPixmap(AppIcons::icon(icon, color).pixmap(20, 20));
    top->addWidget(iconLabel);
    top->addWidget(plain(title));
    top->addStretch(1);
    layout->addLayout(top);
    // Pushes the value and subtitle to the bottom edge, so they line up across cards of the same
    // fixed height.
    layout->addStretch(1);
    QLabel* valueLabel = plain(value);
    valueLabel->setObjectName(QStringLiteral("dockerStatValue"));
    QFont big = valueLabel->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    valueLabel->setFont(big);
    layout->addWidget(valueLabel);
    QLabel* subtitleLabel = plain(subtitle);
    subtitleLabel->setObjectName(QStringLiteral("dockerStatSubtitle"));
    QFont small = subtitleLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    subtitleLabel->setFont(small);
    layout->addWidget(subtitleLabel);
    return card;
}

} // namespace

// The one test of running used for the count, the dot, the menu and the update check, so these
// cannot disagree. "Running" gives true; "paused", "exited" and an empty state give false.
bool isDockerContainerRunning(const wire::DockerContainer& container)
{
    return container.state.toLower() == QLatin1String("running");
}

// The second half of each pair is the word handed to the action callback, so it must stay one that
// sendDockerContainerCommand accepts; the first half is only shown. A running container gets Stop,
// Restart, Kill, Remove; one in another state, paused included, gets Start, Kill, Remove.
QList<std::pair<QString, QString>> dockerContainerActions(const wire::DockerContainer& container)
{
    QList<std::pair<QString, QString>> actions;
    if (isDockerContainerRunning(container)) {
        actions.append({QStringLiteral("Stop"), QStringLiteral("stop")});
        actions.append({QStringLiteral("Restart"), QStringLiteral("restart")});
    } else {
        actions.append({QStringLiteral("Start"), QStringLiteral("start")});
    }
    actions.append({QStringLiteral("Kill"), QStringLiteral("kill")});
    actions.append({QStringLiteral("Remove"), QStringLiteral("rm")});
    return actions;
}

// Shows a snapshot: the numbers are turned into text here, so new lists need a new panel. With
// three containers of which one runs, the first card reads "3" over "1 running". Empty lists are
// shown as 0 rather than as an empty-panel message.
QWidget* makeDockerDashboardPanel(const QList<wire::DockerContainer>& containers,
                                  const QList<wire::DockerImage>& images,
                                  const QList<wire::DockerVolume>& volumes)
{
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(heading(QStringLiteral("Dashboard")));
    auto* cards = new QWidget;
    auto* flow = new FlowLayout(16, 16, cards);
    flow->setContentsMargins(0, 8, 0, 0);
    const auto running = std::count_if(containers.cbegin(), containers.cend(), isDockerContainerRunning);
    flow->addWidget(statCard(QStringLiteral("Containers"), QString::number(containers.size()),
                             QString::number(running) + QStringLiteral(" running"), AppIcons::sessionIcon,
                             QColor(0x42, 0x85, 0xf4)));
    flow->addWidget(statCard(QStringLiteral("Images"), QString::number(images.size()),
                             QStringLiteral("Available locally"), AppIcons::fileIcon,
                             QColor(0x9c, 0x27, 0xb0)));
    flow->addWidget(statCard(QStringLiteral("Volumes"), QString::number(volumes.size()),
                             QStringLiteral("Persistent storage"), AppIcons::folderIcon,
                             QColor(0xff, 0x98, 0x00)));
    layout->addWidget(cards);
    layout->addStretch(1);
    return panel;
}

namespace {

QPixmap stateDot(bool running)
{
    // Paints on 20 by 20 pixels and only then sets the ratio to 2, so the drawing coordinates are
    // plain pixels and the result covers 10 by 10 logical pixels, the fixed size of the dot label.
    static const auto paint = [](QColor color) {
        QPixmap dot(20, 20);
        dot.fill(Qt::transparent);
        QPainter p(&dot);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(0, 0, 20, 20));
        p.end();
        dot.setDevicePixelRatio(2);
        return dot;
    };
    // Each colour is painted once and shared by all cards. They are function statics because a
    // QPixmap needs the GUI application to exist, which is not so during global initialisation.
    static const QPixmap green = paint(QColor(0x2e, 0x9d, 0x4f));
    static const QPixmap grey = paint(QColor(0x8a, 0x8a, 0x8a));
    return running ? green : grey;
}

// Used both when a card is made and when it is updated, so the two always format alike. Image
// "nginx", status "Up 2 hours" and no ports give "nginx", a line break, then "Up 2 hours".
QString containerSubtitle(const wire::DockerContainer& container)
{
    return visibleText(container.image) + QLatin1Char('\n') +
           bulletLine({{QString(), container.status}, {QString(), container.ports}});
}

} // namespace

// The caller keeps the panel on true and must build a new one on false. Only names, image, status
// and ports can be refreshed in place; the dot and the menu entries depend on the running state
// and the callbacks on the id, so a change in either needs new cards.
bool updateDockerContainersPanel(QWidget* panel, const QList<wire::DockerContainer>& containers)
{
    // Without the empty check, zero cards would match zero containers and a panel of some other
    // section would count as up to date.
    if (!panel || containers.isEmpty())
        return false;
    // Cards come back in the order they were added, so card i belongs to container i. The same
    // containers in another order therefore fail the id check below and lead to a rebuild.
    const QList<QFrame*> cards = panel->findChildren<QFrame*>(QStringLiteral("dockerContainerCard"));
    if (cards.size() != containers.size())
        return false;
    // All cards are checked before any label is written; a mismatch found halfway through a single
    // loop would leave a panel with mixed old and new texts.
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const auto* dot = cards[i]->findChild<QLabel*>(QStringLiteral("dockerStateDot"));
        if (cards[i]->property("containerId").toString() != containers[i].id ||
            dot->property("running").toBool() != isDockerContainerRunning(containers[i]))
            return false;
    }
    for (qsizetype i = 0; i < cards.size(); ++i) {
        cards[i]
            ->findChild<QLabel*>(QStringLiteral("dockerRowTitle"))
            ->setText(visibleText(containers[i].names));
        cards[i]
            ->findChild<QLabel*>(QStringLiteral("dockerRowSubtitle"))
            ->setText(containerSubtitle(containers[i]));
    }
    return true;
}

// The callback is copied into every menu entry, so the caller's reference need not outlive this
// call, but whatever the callback itself refers to must outlive the panel. It must not be empty,
// as calling an empty std::function throws.
QWidget* makeDockerContainersPanel(const QList<wire::DockerContainer>& containers,
                                   const DockerActionCallback& onAction)
{
    if (containers.isEmpty())
        return emptyPanel(QStringLiteral("No containers found."));
    QWidget* panel = scrollingList([&](QVBoxLayout* column) {
        for (const wire::DockerContainer& container : containers) {
            auto* card = new QFrame;
            card->setObjectName(QStringLiteral("dockerContainerCard"));
            // The raw id, not its visible form, because the update check compares it with the id
            // as the engine reported it.
            card->setProperty("containerId", container.id);
            // Plain frames and painted dots: a style sheet on 200 cards costs more than the cards.
            card->setFrameShape(QFrame::StyledPanel);
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(12, 8, 8, 8);
            const bool running = isDockerContainerRunning(container);
            auto* dot = new QLabel;
            dot->setObjectName(QStringLiteral("dockerStateDot"));
            dot->setProperty("running", running);
            dot->setFixedSize(10, 10);
            dot->setPixmap(stateDot(running));
            row->addWidget(dot, 0, Qt::AlignVCenter);
            row->addSpacing(8);
            QFrame* text = listRow(visibleText(container.names), containerSubtitle(container));
            // The card's row layout already has margins; keeping those of listRow too would indent
            // the text twice.
            text->layout()->setContentsMargins(0, 0, 0, 0);
            row->addWidget(text, 1);
            auto* menuButton = new QToolButton;
            menuButton->setObjectName(QStringLiteral("dockerContainerMenu"));
            menuButton->setIcon(
                AppIcons::icon(AppIcons::actionsIcon, card->palette().color(QPalette::WindowText)));
            menuButton->setToolTip(QStringLiteral("Actions"));
            menuButton->setAutoRaise(true);
            menuButton->setPopupMode(QToolButton::InstantPopup);
            // The actions icon says it opens a menu; the style's own arrow beside it would only crowd it.
            setActionMenuKind(menuButton);
            // Parented to the button because setMenu does not take ownership; the menu and its
            // entries are then deleted with the card.
            auto* menu = new QMenu(menuButton);
            for (const auto& [label, action] : dockerContainerActions(container)) {
                QAction* entry = menu->addAction(label);
                entry->setData(action);
                // Copies for the handler, which runs long after the container list and the action
                // pairs are gone. The menu is the connection's context, so the connection ends
                // with it.
                const QString id = container.id;
                const QString word = action;
                QObject::connect(entry, &QAction::triggered, menu,
                                 [onAction, id, word] { onAction(id, word); });
            }
            menuButton->setMenu(menu);
            row->addWidget(menuButton, 0, Qt::AlignVCenter);
            column->addWidget(card);
        }
    });
    return panel;
}

// Repository and tag are joined before visibleText, so "nginx" and "latest" become "nginx:latest".
// The id is cut to its first 12 characters, and a shorter one is shown whole.
QWidget* makeDockerImagesPanel(const QList<wire::DockerImage>& images)
{
    if (images.isEmpty())
        return emptyPanel(QStringLiteral("No images found (refreshing...)."));
    return scrollingList([&](QVBoxLayout* column) {
        for (const wire::DockerImage& image : images)
            column->addWidget(listRow(visibleText(image.repository + QLatin1Char(':') + image.tag),
                                      bulletLine({{QStringLiteral("ID: "), image.id.left(12)},
                                                  {QStringLiteral("Size: "), image.size}})));
    });
}

// The driver does not go through bulletLine here, so the "Driver: " label stays even when the
// engine gives no driver.
QWidget* makeDockerVolumesPanel(const QList<wire::DockerVolume>& volumes)
{
    if (volumes.isEmpty())
        return emptyPanel(QStringLiteral("No volumes found."));
    return scrollingList([&](QVBoxLayout* column) {
        for (const wire::DockerVolume& volume : volumes)
            column->addWidget(
                listRow(visibleText(volume.name), QStringLiteral("Driver: ") + visibleText(volume.driver)));
    });
}

QWidget* makeDockerNetworksPanel(const QList<wire::DockerNetwork>& networks)
{
    if (networks.isEmpty())
        return emptyPanel(QStringLiteral("No networks found."));
    return scrollingList([&](QVBoxLayout* column) {
        for (const wire::DockerNetwork& network : networks)
            column->addWidget(
                listRow(visibleText(network.name), bulletLine({{QStringLiteral("Driver: "), network.driver},
                                                               {QStringLiteral("Scope: "), network.scope}})));
    });
}

} // namespace velkor

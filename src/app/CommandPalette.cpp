/*
 * Shows a search panel over a blurred, dimmed picture of the window and runs the entry that is
 * clicked. A change of the search text goes through rebuild(), which asks the index for entries,
 * hands them to the model that the list and results() read, and places the panel again. activate()
 * closes the palette before it runs an entry's action. showCommandPalette() wraps this in a
 * coroutine that creates the palette, waits until it has closed and deletes it.
 */
#include "app/CommandPalette.h"

#include <QAction>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/PaletteListModel.h"
#include "platform/DialogAwait.h"
#include "widgets/Easing.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

namespace {

// A cheap blur of about six pixels: shrink, then stretch back with smoothing.
QImage blurred(const QImage& image)
{
    if (image.isNull())
        return image;
    constexpr int factor = 6;
    // Integer division: 600 x 400 shrinks to 100 x 66. The lower bound of 1 keeps an image
    // narrower than six pixels from shrinking to an empty one.
    const QSize small(qMax(1, image.width() / factor), qMax(1, image.height() / factor));
    return image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

CommandPalette::CommandPalette(QWidget* window, PaletteIndex index)
    : QDialog(window), m_index(std::move(index))
{
    setObjectName(QStringLiteral("commandPalette"));
    // A layer over the window's content rather than a window of its own.
    setWindowFlags(Qt::Widget);
    // paintEvent() covers the whole rectangle itself, so Qt need not clear it first.
    setAttribute(Qt::WA_NoSystemBackground);
    if (window) {
        // Grabbed while the palette is still hidden, so it does not appear in its own backdrop.
        m_backdrop = blurred(window->grab().toImage());
        // No layout manages the palette, so it has to follow the window's size through
        // eventFilter().
        window->installEventFilter(this);
    }

    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("paletteLayer"));
    const AppTheme theme = AppTheme::of(window);
    // The selector names the panel, so the labels and the list inside it do not inherit the
    // background; it must match the object name set above.
    m_panel->setStyleSheet(QStringLiteral("QFrame#paletteLayer { background: %1; border-radius: %2px; }")
                               .arg(theme.colors.surfaceContainerHigh.name(QColor::HexArgb))
                               .arg(panelRadius));
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);

    auto* label = new QLabel(QStringLiteral("Search"), m_panel);
    label->setTextFormat(Qt::PlainText);
    setTextRole(label, TextRole::Muted);
    layout->addWidget(label);
    layout->addSpacing(4);
    m_search = new QLineEdit(m_panel);
    m_search->setAccessibleName(QStringLiteral("Search"));
    m_search->setPlaceholderText(QStringLiteral("Hosts, snippets, functions…"));
    m_search->addAction(AppIcons::icon(AppIcons::searchIcon, theme.iconColor()), QLineEdit::LeadingPosition);
    label->setBuddy(m_search);
    layout->addWidget(m_search);
    layout->addSpacing(10);

    m_status = new QLabel(m_panel);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setContentsMargins(4, 8, 4, 8);
    setTextRole(m_status, TextRole::Muted);
    layout->addWidget(m_status);

    m_model = new PaletteListModel(this);
    m_list = new QListView(m_panel);
    m_list->setObjectName(QStringLiteral("paletteResults"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new PaletteItemDelegate(m_model, m_list));
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Together with NoSelection this leaves the keyboard focus in the search field when the list
    // is clicked.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    layout->addWidget(m_list);

    connect(m_search, &QLineEdit::textChanged, this, &CommandPalette::rebuild);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& i) { activate(i.row()); });

    auto* effect = new QGraphicsOpacityEffect(m_panel);
    // The panel stays invisible until showEvent() starts the fade; the effect belongs to the panel
    // once it is set.
    effect->setOpacity(0);
    m_panel->setGraphicsEffect(effect);
    m_fade = new QPropertyAnimation(effect, "opacity", this);
    m_fade->setDuration(fadeMs);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->setEasingCurve(easeOutCubic());
    // The effect is only for the fade; drawing through it afterwards would cost every repaint.
    connect(m_fade, &QPropertyAnimation::finished, m_panel, [this] { m_panel->setGraphicsEffect(nullptr); });

    // Has to come after the widgets and the model are made, because it uses them all. With the
    // field still empty it shows the "Type to search" hint.
    rebuild();
    fitToWindow();
}

CommandPalette::~CommandPalette() = default;

const QList<PaletteItem>& CommandPalette::results() const
{
    return m_model->items();
}

void CommandPalette::rebuild()
{
    const QString query = m_search->text();
    QList<PaletteItem> items = m_index.buildPaletteResults(query);
    // The index returns nothing for a blank query, so an empty list means either that nothing was
    // typed or that nothing matched; this tells the two apart.
    const bool blank = query.trimmed().isEmpty();
    m_status->setText(blank ? QStringLiteral("Type to search") : QStringLiteral("No results"));
    m_status->setVisible(items.isEmpty());
    // The items are moved away here, so the lines below ask the model for the count.
    m_model->setItems(std::move(items));
    m_list->setVisible(!m_model->items().isEmpty());
    // Three results give 3 * 52 = 156 px; seven would need 364 and are held at 320, where the list
    // scrolls.
    m_list->setFixedHeight(qMin(maxListHeight, static_cast<int>(m_model->items().size()) * rowHeight));
    m_list->scrollToTop();
    fitToWindow();
}

void CommandPalette::activate(int row)
{
    if (row < 0 || row >= m_model->items().size())
        return;
    // A copy, so that the action does not depend on the model once accept() has closed the
    // palette. Closing first also keeps the palette from lying over whatever the action opens.
    const PaletteItem item = m_model->items().at(row);
    // A snippet entry without an SSH session to run in is disabled: it neither runs nor closes.
    if (!item.enabled)
        return;
    accept();
    if (item.action)
        item.action();
}

void CommandPalette::fitToWindow()
{
    if (QWidget* window = parentWidget())
        setGeometry(window->rect());
    // Leaves 24 px on each side up to the maximum: a window 600 px wide gets a panel of 552, one
    // of 1000 px gets 640. Below 248 px the minimum of 200 takes over.
    const int width = qMin(maxPanelWidth, this->width() - 48);
    m_panel->setFixedWidth(qMax(200, width));
    m_panel->adjustSize();
    // Placed as the tallest panel would be centred, so that its top (and the search field the
    // user types in) stays put while the number of results changes.
    const int variable = (m_list->isVisible() ? m_list->maximumHeight() : 0) +
                         (m_status->isVisible() ? m_status->sizeHint().height() : 0);
    // Replaces the height that varies with the results by the list's maximum. With a list of 156
    // px in a panel of 300, or 260 in 404, this gives 464 both times, so in a window 800 px high
    // the top stays at 168.
    const int tallest = m_panel->height() - variable + maxListHeight;
    m_panel->move((this->width() - m_panel->width()) / 2, qMax(24, (this->height() - tallest) / 2));
}

void CommandPalette::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Stretched to the current size, since the picture is taken once and not renewed when the
    // window is resized.
    if (!m_backdrop.isNull())
        painter.drawImage(rect(), m_backdrop);
    painter.fillRect(rect(), QColor(0, 0, 0, 51)); // black at 20 %
}

void CommandPalette::mousePressEvent(QMouseEvent* event)
{
    // A press that the panel's widgets ignore travels up to here too, so the position decides
    // whether it was outside.
    if (!m_panel->geometry().contains(event->position().toPoint())) {
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

void CommandPalette::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The children count as visible only now; the pass in the constructor saw the list and the
    // status as hidden and could not allow for their heights.
    fitToWindow();
    raise();
    m_search->setFocus(Qt::OtherFocusReason);
    m_fade->start();
}

bool CommandPalette::eventFilter(QObject* watched, QEvent* event)
{
    // Only reacts to the resize and never consumes it; the window still handles its own event.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        fitToWindow();
    return QDialog::eventFilter(watched, event);
}

QCoro::Task<void> showCommandPalette(QWidget* context, bool canRunSnippet, QList<VaultHost> hosts,
                                     CommandPaletteCallbacks callbacks, QList<Snippet> snippets,
                                     QList<SshKey> sshKeys)
{
    QWidget* window = context ? context->window() : nullptr;
    // The palette is the window's child and goes with it if the window is destroyed during the
    // wait. The pointer is then null and the delete below does nothing. Note that PaletteIndex
    // takes the keys before the snippets, unlike this function.
    const QPointer<CommandPalette> palette =
        new CommandPalette(window, PaletteIndex(std::move(hosts), std::move(sshKeys), std::move(snippets),
                                                canRunSnippet, std::move(callbacks)));
    co_await openAndWait(palette.data());
    delete palette.data();
}

} // namespace velkor

#include "widgets/theme/ApplyAppTheme.h"

#include <QApplication>
#include <QFont>
#include <QStyle>
#include <QStyleFactory>
#include <QVariant>
#include <QWidget>

namespace velkor {

namespace {

constexpr char kDefaultFontProperty[] = "velkorDefaultFont";
constexpr char kTextFamilyProperty[] = "velkorTextFamily";
constexpr char kTextScaleProperty[] = "velkorTextScale";
// Where Qt's style sheet style keeps a widget's font from before it was first styled.
constexpr char kStyleSheetSavedFontProperty[] = "_q_styleSheetWidgetFont";
constexpr char kButtonKindProperty[] = "velkorButton";
constexpr char kTextRoleProperty[] = "velkorText";
constexpr char kActionMenuProperty[] = "velkorActionMenu";

void repolish(QWidget* widget)
{
    // A property change alone does not restyle; polish again so the new rules apply at once.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// One not yet polished takes the new rules when it is first polished (shown or measured).
void repolishIfPolished(QWidget* widget)
{
    if (widget->testAttribute(Qt::WA_WState_Polished))
        repolish(widget);
}

QString css(const QColor& color)
{
    return color.name(QColor::HexArgb);
}

// A state layer: the content colour laid over the container at the given opacity.
QColor blend(const QColor& container, const QColor& content, double amount)
{
    const auto mix = [&](double a, double b) { return a + (b - a) * amount; };
    return QColor::fromRgbF(static_cast<float>(mix(container.redF(), content.redF())),
                            static_cast<float>(mix(container.greenF(), content.greenF())),
                            static_cast<float>(mix(container.blueF(), content.blueF())), container.alphaF());
}

QString buttonRules(const QString& selector, const QColor& fill, const QColor& content, const QString& border)
{
    return QStringLiteral("%1 { background: %2; color: %3; border: %4; }\n"
                          "%1:hover { background: %5; }\n"
                          "%1:pressed { background: %6; }\n")
        .arg(selector, css(fill), css(content), border, css(blend(fill, content, 0.08)),
             css(blend(fill, content, 0.12)));
}

QFont themedFont(const QFont& defaultFont, const AppTheme& theme)
{
    QFont font = defaultFont;
    if (!theme.fontFamily.isEmpty())
        font.setFamilies({theme.fontFamily});
    return font;
}

QFont scaledFont(QFont font, double scale)
{
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * scale);
    else if (font.pixelSize() > 0)
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * scale)));
    return font;
}

// Parents before children: under a style sheet a widget takes its font from its parent when it is
// polished, and only then (a parent's font change does not reach style-sheet children on its own).
void repolishTree(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    const QList<QWidget*> children = widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        repolishTree(child);
}

// The application font from the default font, the theme's family and the user's text settings.
void applyAppFont(QApplication& app, const AppTheme& theme)
{
    const QFont before = QApplication::font();
    QFont font = themedFont(app.property(kDefaultFontProperty).value<QFont>(), theme);
    const QVariant family = app.property(kTextFamilyProperty);
    if (family.isValid())
        font.setFamilies({family.toString()});
    const QVariant scale = app.property(kTextScaleProperty);
    font = scaledFont(font, scale.isValid() ? scale.toDouble() : 1.0);
    if (font == before && font.families() == before.families())
        return;
    QApplication::setFont(font);

    // Fonts set on a widget (titles, captions) were sized from the old text size: scale them too,
    // and let those that kept the old family take the new one.
    const double ratio =
        before.pointSizeF() > 0 && font.pointSizeF() > 0 ? font.pointSizeF() / before.pointSizeF() : 1.0;
    const QList<QWidget*> widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        if (!widget->testAttribute(Qt::WA_SetFont))
            continue;
        QFont own = widget->font();
        if (own.pointSizeF() > 0 && !qFuzzyCompare(ratio, 1.0))
            own.setPointSizeF(own.pointSizeF() * ratio);
        if ((own.resolveMask() & QFont::FamiliesResolved) && own.families() == before.families())
            own.setFamilies(font.families());
        widget->setFont(own);
        // The style sheet keeps the font it first saw and puts it back whenever it restyles the
        // widget; what it keeps must be the new font, or the next restyle undoes this.
        if (widget->property(kStyleSheetSavedFontProperty).isValid())
            widget->setProperty(kStyleSheetSavedFontProperty, own);
    }
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        repolishTree(window);
}

} // namespace

void setButtonKind(QWidget* button, ButtonKind kind)
{
    static constexpr const char* names[] = {"filled", "tonal", "outlined", "text", "icon", "danger"};
    button->setProperty(kButtonKindProperty, QString::fromLatin1(names[static_cast<int>(kind)]));
    repolishIfPolished(button);
}

void setActionMenuKind(QWidget* button)
{
    button->setProperty(kActionMenuProperty, true);
    repolishIfPolished(button);
}

void setTextRole(QWidget* widget, TextRole role)
{
    static constexpr const char* names[] = {"body", "muted", "error"};
    widget->setProperty(kTextRoleProperty, QString::fromLatin1(names[static_cast<int>(role)]));
    repolishIfPolished(widget);
}

QPalette appThemePalette(const AppTheme& theme)
{
    const ColorScheme& c = theme.colors;
    QPalette p;
    p.setColor(QPalette::Window, c.surface);
    p.setColor(QPalette::WindowText, c.onSurface);
    p.setColor(QPalette::Base, c.surfaceContainerLowest);
    p.setColor(QPalette::AlternateBase, c.surfaceContainerLow);
    p.setColor(QPalette::Text, c.onSurface);
    p.setColor(QPalette::PlaceholderText, theme.fieldHint());
    p.setColor(QPalette::Button, c.surfaceContainerHigh);
    p.setColor(QPalette::ButtonText, c.onSurface);
    p.setColor(QPalette::BrightText, c.error);
    p.setColor(QPalette::Highlight, theme.selectionBackground());
    p.setColor(QPalette::HighlightedText, c.onSurface);
    p.setColor(QPalette::Link, c.primary);
    p.setColor(QPalette::LinkVisited, c.tertiary);
    p.setColor(QPalette::ToolTipBase, c.inverseSurface);
    p.setColor(QPalette::ToolTipText, c.inverseOnSurface);
    p.setColor(QPalette::Light, c.surfaceBright);
    p.setColor(QPalette::Midlight, c.outlineVariant);
    p.setColor(QPalette::Mid, c.outline);
    p.setColor(QPalette::Dark, c.surfaceDim);
    p.setColor(QPalette::Shadow, c.shadow);
    const QColor disabledText = AppTheme::withAlpha(c.onSurface, 0.38);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Button, AppTheme::withAlpha(c.onSurface, 0.12));
    return p;
}

QString appThemeStyleSheet(const AppTheme& theme)
{
    const ColorScheme& c = theme.colors;
    const int r = qRound(theme.cornerRadius);
    // Qt draws square corners when a radius exceeds half the height, and single-line fields are
    // about 32 px tall: cap their radius so large ones still come out as pills.
    const int lineRadius = qMin(r, 15);
    QString sheet;
    sheet += QStringLiteral("QToolTip { background: %1; color: %2; border: none; padding: 4px 8px; }\n")
                 .arg(css(c.inverseSurface), css(c.inverseOnSurface));
    // Text colours come from the sheet, so that a widget tree with a theme of its own (a preview)
    // shows its own colours: style sheets override palettes.
    sheet += QStringLiteral("QLabel, QCheckBox, QRadioButton, QGroupBox { color: %1; }\n"
                            "QLabel:disabled, QCheckBox:disabled, QRadioButton:disabled { color: %2; }\n"
                            "*[velkorText=\"muted\"] { color: %3; }\n"
                            "*[velkorText=\"error\"] { color: %4; }\n")
                 .arg(css(c.onSurface), css(AppTheme::withAlpha(c.onSurface, 0.38)), css(c.onSurfaceVariant),
                      css(c.error));
    const QString fields =
        QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox");
    sheet +=
        QStringLiteral("%1 { background: transparent; color: %2; border: 1px solid %3; border-radius: %4px;"
                       " padding: 6px 8px; selection-background-color: %5; selection-color: %2; }\n")
            .arg(fields, css(c.onSurface), css(theme.fieldBorder()), QString::number(r),
                 css(theme.selectionBackground()));
    sheet += QStringLiteral("QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox { border-radius: %1px; }\n")
                 .arg(lineRadius);
    // Hidden input (passwords, the master key) shows a bullet per character, not the style's dot.
    sheet += QStringLiteral("QLineEdit { lineedit-password-character: 8226; }\n");
    sheet += QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus,"
                            " QDoubleSpinBox:focus, QComboBox:focus { border-color: %1; }\n")
                 .arg(css(theme.fieldFocusedBorder()));
    sheet += QStringLiteral("QLineEdit[velkorError=\"true\"], QPlainTextEdit[velkorError=\"true\"]"
                            " { border-color: %1; }\n")
                 .arg(css(theme.fieldErrorBorder()));
    sheet += QStringLiteral("QComboBox QAbstractItemView { background: %1; color: %2; border: none;"
                            " selection-background-color: %3; }\n")
                 .arg(css(c.surfaceContainer), css(c.onSurface), css(theme.selectionBackground()));

    // Buttons are pills, as in Material 3; plain QPushButtons look like tonal ones.
    sheet += QStringLiteral("QPushButton { border-radius: 18px; padding: 8px 20px; min-height: 20px; }\n");
    sheet += buttonRules(QStringLiteral("QPushButton"), c.secondaryContainer, c.onSecondaryContainer,
                         QStringLiteral("none"));
    sheet += buttonRules(QStringLiteral("QPushButton[velkorButton=\"filled\"]"), c.primary, c.onPrimary,
                         QStringLiteral("none"));
    sheet += buttonRules(QStringLiteral("QPushButton[velkorButton=\"tonal\"]"), c.secondaryContainer,
                         c.onSecondaryContainer, QStringLiteral("none"));
    sheet += buttonRules(QStringLiteral("QPushButton[velkorButton=\"outlined\"]"), c.surface, c.primary,
                         QStringLiteral("1px solid %1").arg(css(c.outline)));
    sheet += buttonRules(QStringLiteral("QPushButton[velkorButton=\"text\"]"), c.surface, c.primary,
                         QStringLiteral("none"));
    sheet += QStringLiteral("QPushButton[velkorButton=\"text\"] { background: transparent; }\n");
    sheet += buttonRules(QStringLiteral("QPushButton[velkorButton=\"danger\"]"), c.error, c.onError,
                         QStringLiteral("none"));
    sheet +=
        QStringLiteral("QPushButton:disabled { background: %1; color: %2; border: none; }\n")
            .arg(css(AppTheme::withAlpha(c.onSurface, 0.12)), css(AppTheme::withAlpha(c.onSurface, 0.38)));
    sheet += QStringLiteral("QToolButton[velkorButton=\"icon\"] { background: transparent; border: none;"
                            " border-radius: 18px; padding: 6px; }\n"
                            "QToolButton[velkorButton=\"icon\"]:hover { background: %1; }\n"
                            "QToolButton[velkorButton=\"icon\"]:pressed { background: %2; }\n")
                 .arg(css(AppTheme::withAlpha(c.onSurfaceVariant, 0.08)),
                      css(AppTheme::withAlpha(c.onSurfaceVariant, 0.12)));
    sheet +=
        QStringLiteral("QToolButton[velkorActionMenu=\"true\"]::menu-indicator { image: none; width: 0; }\n");
    // A host card's tag strip: the row shows the card through it, the arrows lie over its ends.
    sheet += QStringLiteral("QScrollArea#hostTagArea { background: transparent; }\n"
                            "QToolButton#hostTagArrow { padding: 0; border-radius: 0; background: %1; }\n")
                 .arg(css(AppTheme::withAlpha(c.surfaceContainerHighest, 0.85)));

    sheet += QStringLiteral("QMenu { background: %1; color: %2; border: none; padding: 4px 0; }\n"
                            "QMenu::item { padding: 8px 24px 8px 12px; }\n"
                            "QMenu::item:selected { background: %3; }\n"
                            "QMenu::item:disabled { color: %4; }\n"
                            "QMenu::separator { height: 1px; background: %5; margin: 4px 0; }\n")
                 .arg(css(c.surfaceContainer), css(c.onSurface), css(AppTheme::withAlpha(c.onSurface, 0.08)),
                      css(AppTheme::withAlpha(c.onSurface, 0.38)), css(c.outlineVariant));
    // Tabs as the theme draws them: flat, the current one in the primary colour over an indicator.
    sheet += QStringLiteral("QTabWidget::pane { border: none; }\n"
                            "QTabBar { background: transparent; qproperty-drawBase: 0; }\n"
                            "QTabBar::tab { background: transparent; color: %1; border: none;"
                            " border-bottom: 3px solid transparent; padding: 10px 18px; margin: 0; }\n"
                            "QTabBar::tab:hover { background: %2; }\n"
                            "QTabBar::tab:selected { color: %3; border-bottom-color: %3; }\n"
                            "QTabBar::tab:disabled { color: %4; }\n")
                 .arg(css(c.onSurfaceVariant), css(AppTheme::withAlpha(c.onSurface, 0.08)), css(c.primary),
                      css(AppTheme::withAlpha(c.onSurface, 0.38)));
    sheet += QStringLiteral("QDialog { background: %1; }\n"
                            "QDialog[velkorFrameless=\"true\"] { border: 1px solid %2; }\n")
                 .arg(css(c.surfaceContainerHigh), css(c.outlineVariant));
    sheet += QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }\n"
                            "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }\n"
                            "QScrollBar::handle { background: %1; border-radius: 4px; margin: 2px; }\n"
                            "QScrollBar::handle:vertical { min-height: 24px; }\n"
                            "QScrollBar::handle:horizontal { min-width: 24px; }\n"
                            "QScrollBar::handle:hover { background: %2; }\n"
                            "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
                            "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
                 .arg(css(c.outlineVariant), css(c.outline));
    return sheet;
}

void applyAppTheme(QApplication& app, const AppTheme& theme)
{
    // Fusion draws from the palette everywhere; native styles ignore parts of it.
    if (app.style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (!app.property(kDefaultFontProperty).isValid())
        app.setProperty(kDefaultFontProperty, QApplication::font());
    app.setProperty(kAppThemeProperty, QVariant::fromValue(theme));
    QApplication::setPalette(appThemePalette(theme));
    app.setStyleSheet(appThemeStyleSheet(theme));
    applyAppFont(app, theme);
}

void applyAppTextSettings(QApplication& app, const std::optional<QString>& family, double scale)
{
    if (!app.property(kDefaultFontProperty).isValid())
        app.setProperty(kDefaultFontProperty, QApplication::font());
    app.setProperty(kTextFamilyProperty, family ? QVariant(*family) : QVariant());
    app.setProperty(kTextScaleProperty, scale);
    applyAppFont(app, app.property(kAppThemeProperty).value<AppTheme>());
}

void applyAppTheme(QWidget& root, const AppTheme& theme)
{
    root.setProperty(kAppThemeProperty, QVariant::fromValue(theme));
    root.setPalette(appThemePalette(theme));
    root.setFont(themedFont(QApplication::font(), theme));
    root.setStyleSheet(appThemeStyleSheet(theme));
}

} // namespace velkor

#include "platform/terminal/Terminal.h"

#include <algorithm>
#include <cstdlib>

#include <vterm.h>

#include <QStringDecoder>

#include "platform/terminal/TerminalInputGuard.h"
#include "platform/terminal/TerminalScreen.h"
#include "platform/terminal/Utf8Stream.h"

namespace velkor {

namespace {

// libvterm decodes a text run into a stack array of its length; keep the runs it sees short.
constexpr qsizetype MaxParseChunk = 4096;

std::uint32_t packColor(const VTermColor& color)
{
    if (VTERM_COLOR_IS_DEFAULT_FG(&color) || VTERM_COLOR_IS_DEFAULT_BG(&color))
        return TerminalColor::Default;
    if (VTERM_COLOR_IS_INDEXED(&color))
        return TerminalColor::indexed(color.indexed.idx);
    return TerminalColor::rgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}

std::uint16_t withFlag(std::uint16_t attrs, std::uint16_t flag, bool on)
{
    return static_cast<std::uint16_t>(on ? (attrs | flag) : (attrs & ~flag));
}

// Inside bracketed-paste markers only ESC and the 8-bit CSI can begin the end marker and let
// pasted text act as typed keys; every other character goes as pasted.
bool keptInBracketedPaste(char32_t c)
{
    return c != 0x1B && c != 0x9B;
}

} // namespace

// libvterm's state layer calls back into these; each forwards to the screen or records a mode.
// Signals wait until the write is over, so that no slot runs while libvterm is mid-parse.
struct Terminal::Callbacks
{
    static Terminal& self(void* user) { return *static_cast<Terminal*>(user); }

    static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user)
    {
        // REP's glyph width stays as the last glyph by the general path left it: 1.
        if (self(user).m_screen->putNextGlyph(info->chars, info->width, pos.row, pos.col,
                                              info->protected_cell))
            return 1;
        return putAnyGlyph(info, pos, user);
    }

    [[gnu::noinline]] static int putAnyGlyph(VTermGlyphInfo* info, VTermPos pos, void* user)
    {
        Terminal& t = self(user);
        t.m_screen->putGlyph(info->chars, info->width, pos.row, pos.col, info->protected_cell);
        t.m_guard->glyphDrawn(info->width);
        return 1;
    }

    static int movecursor(VTermPos pos, VTermPos, int, void* user)
    {
        self(user).m_screen->cursorMoved(pos.row, pos.col);
        return 1;
    }

    static int scrollrect(VTermRect rect, int downward, int rightward, void* user)
    {
        self(user).m_screen->scrollRect({rect.start_row, rect.end_row, rect.start_col, rect.end_col},
                                        downward, rightward);
        return 1;
    }

    static int erase(VTermRect rect, int selective, void* user)
    {
        self(user).m_screen->erase({rect.start_row, rect.end_row, rect.start_col, rect.end_col},
                                   selective != 0);
        return 1;
    }

    static int initpen(void* user)
    {
        self(user).m_screen->setPen(TerminalCell{});
        return 1;
    }

    static int setpenattr(VTermAttr attr, VTermValue* value, void* user)
    {
        Terminal& t = self(user);
        SgrPen& sgr = t.m_sgr;
        switch (attr) {
        case VTERM_ATTR_BOLD:
            sgr.bold = value->boolean;
            break;
        case VTERM_ATTR_UNDERLINE:
            sgr.underline = value->number;
            break;
        case VTERM_ATTR_ITALIC:
            sgr.italic = value->boolean;
            break;
        case VTERM_ATTR_BLINK:
            sgr.blink = value->boolean;
            break;
        case VTERM_ATTR_REVERSE:
            sgr.reverse = value->boolean;
            break;
        case VTERM_ATTR_STRIKE:
            sgr.strike = value->boolean;
            break;
        case VTERM_ATTR_FONT:
            sgr.font = value->number;
            break;
        case VTERM_ATTR_FOREGROUND:
            sgr.fg = packColor(value->color);
            break;
        case VTERM_ATTR_BACKGROUND:
            sgr.bg = packColor(value->color);
            break;
        default:
            break;
        }
        t.penFromSgr();
        return 1;
    }

    static int settermprop(VTermProp prop, VTermValue* value, void* user)
    {
        Terminal& t = self(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
            t.m_cursorVisible = value->boolean;
            break;
        case VTERM_PROP_ALTSCREEN:
            t.m_screen->setAltScreen(value->boolean);
            break;
        case VTERM_PROP_REVERSE:
            t.m_reverseVideo = value->boolean;
            break;
        case VTERM_PROP_TITLE:
            t.m_pendingTitle = QString::fromUtf8(value->string ? value->string : "");
            t.m_titlePending = true;
            break;
        case VTERM_PROP_MOUSE:
            t.m_mouseMode = value->number == VTERM_PROP_MOUSE_CLICK  ? MouseMode::Click
                            : value->number == VTERM_PROP_MOUSE_DRAG ? MouseMode::Drag
                            : value->number == VTERM_PROP_MOUSE_MOVE ? MouseMode::Move
                                                                     : MouseMode::None;
            break;
        default:
            break;
        }
        return 1;
    }

    static int bell(void* user)
    {
        self(user).m_bellPending = true;
        return 1;
    }

    static int resize(int rows, int columns, VTermPos* delta, void* user)
    {
        Terminal& t = self(user);
        VTermPos cursor;
        vterm_state_get_cursorpos(t.m_state, &cursor);
        const TerminalScreen::Move moved = t.m_screen->resize(columns, rows, cursor.row, cursor.col);
        delta->row += moved.rows;
        delta->col += moved.columns;
        return 1;
    }

    // Double-width and double-height lines are refused: the view does not draw them, and with
    // them libvterm halves the row's width (to 0 on a 1-column screen, a cursor at column -1).
    static int setlineinfo(int, const VTermLineInfo*, const VTermLineInfo*, void*) { return 0; }

    static void output(const char* bytes, size_t length, void* user)
    {
        self(user).m_pendingInput.append(bytes, static_cast<qsizetype>(length));
    }

    static constexpr VTermStateCallbacks table = {
        putglyph,   movecursor,  scrollrect, nullptr, erase,       initpen,
        setpenattr, settermprop, bell,       resize,  setlineinfo,
    };
};

// libvterm 0.1.4 reads a byte before its tab-stop array on a back tab at column 0; a margin
// around each of its blocks keeps such edge reads inside memory we own. Blocks must be zeroed.
struct Terminal::Allocator
{
    static constexpr size_t Margin = 64;

    static void* allocate(size_t size, void*)
    {
        auto* block = static_cast<unsigned char*>(std::calloc(1, size + 2 * Margin));
        return block ? block + Margin : nullptr;
    }

    static void release(void* ptr, void*)
    {
        if (ptr)
            std::free(static_cast<unsigned char*>(ptr) - Margin);
    }

    static inline VTermAllocatorFunctions functions = {allocate, release};
};

Terminal::Terminal(int scrollbackLines, QObject* parent) : Terminal(80, 24, scrollbackLines, parent) {}

Terminal::Terminal(int columns, int rows, int scrollbackLines, QObject* parent)
    : QObject(parent), m_screen(std::make_unique<TerminalScreen>(columns, rows, scrollbackLines)),
      m_utf8(std::make_unique<Utf8Stream>()), m_scrollbackLimit(std::max(scrollbackLines, 0))
{
    m_vt = vterm_new_with_allocator(m_screen->rows(), m_screen->columns(), &Allocator::functions, nullptr);
    vterm_set_utf8(m_vt, 1);
    vterm_output_set_callback(m_vt, &Callbacks::output, this);
    m_state = vterm_obtain_state(m_vt);
    vterm_state_set_callbacks(m_state, &Callbacks::table, this);
    vterm_state_set_bold_highbright(m_state, 1);
    m_guard = std::make_unique<TerminalInputGuard>(m_vt, m_state, m_screen->rows(), m_screen->columns());
    // SGR goes to the pen here, without libvterm: half of what libvterm spends on coloured output.
    m_guard->setPenHandler({[](void* self, const long* args, int count) {
                                return static_cast<Terminal*>(self)->applySgr(args, count);
                            },
                            [](void* self) { return static_cast<Terminal*>(self)->penSync(); }, this});
    // A cursor restore (DECRC) may bring back a position from before the screen shrank, and
    // libvterm would use it as it is.
    m_guard->setCursorRestoredHandler([](void* self) { static_cast<Terminal*>(self)->keepCursorOnScreen(); },
                                      this);
    m_guard->setScrollbackErasedHandler(
        [](void* self) { static_cast<Terminal*>(self)->m_screen->eraseScrollback(); }, this);
    vterm_state_reset(m_state, 1);
    m_pendingInput.clear();
}

Terminal::~Terminal()
{
    vterm_free(m_vt);
}

void Terminal::write(QByteArrayView bytes)
{
    parse(m_utf8->feed(bytes));
    flushInput();
    if (m_titlePending) {
        m_titlePending = false;
        if (m_pendingTitle != m_title) {
            m_title = m_pendingTitle;
            Q_EMIT titleChanged(m_title);
        }
    }
    if (m_bellPending) {
        m_bellPending = false;
        Q_EMIT bell();
    }
    Q_EMIT contentsChanged();
}

void Terminal::parse(QByteArrayView clean)
{
    while (!clean.isEmpty()) {
        qsizetype n = std::min(clean.size(), MaxParseChunk);
        // Cut before a continuation byte never: libvterm would break the character in two.
        while (n < clean.size() && n > 0 && (static_cast<unsigned char>(clean[n]) & 0xC0) == 0x80)
            --n;
        m_guard->write(clean.data(), static_cast<size_t>(n));
        clean = clean.sliced(n);
    }
}

void Terminal::penFromSgr()
{
    TerminalCell& pen = m_screen->pen();
    std::uint16_t attrs = 0;
    attrs = withFlag(attrs, TerminalAttr::Bold, m_sgr.bold);
    attrs = withFlag(attrs, TerminalAttr::Underline, m_sgr.underline == 1 || m_sgr.underline == 3);
    attrs = withFlag(attrs, TerminalAttr::DoubleUnderline, m_sgr.underline == 2);
    attrs = withFlag(attrs, TerminalAttr::Italic, m_sgr.italic);
    attrs = withFlag(attrs, TerminalAttr::Blink, m_sgr.blink);
    attrs = withFlag(attrs, TerminalAttr::Reverse, m_sgr.reverse);
    attrs = withFlag(attrs, TerminalAttr::Strike, m_sgr.strike);
    pen.attrs = attrs;
    pen.fg = m_sgr.fg;
    pen.bg = m_sgr.bg;
}

// SGR as libvterm 0.1.4's vterm_state_setpen applies it (bold brightens the eight colours, as the
// state is set up here). False, with nothing changed, for a colour whose palette number is not in
// the sequence: libvterm would read it from an earlier one.
bool Terminal::applySgr(const long* args, int count)
{
    SgrPen pen = m_sgr;
    for (int i = 0; i < count;) {
        const long arg = CSI_ARG(args[i]);
        switch (arg) {
        case CSI_ARG_MISSING:
        case 0:
            pen = SgrPen{};
            break;
        case 1:
            pen.bold = true;
            if (TerminalColor::kind(pen.fg) == TerminalColor::IndexedKind && TerminalColor::index(pen.fg) < 8)
                pen.fg = TerminalColor::indexed(TerminalColor::index(pen.fg) + 8);
            break;
        case 3:
            pen.italic = true;
            break;
        case 4:
            pen.underline = VTERM_UNDERLINE_SINGLE;
            if (CSI_ARG_HAS_MORE(args[i])) {
                ++i;
                if (const long style = CSI_ARG(args[i]); style >= 0 && style <= 3)
                    pen.underline = static_cast<int>(style);
            }
            break;
        case 5:
            pen.blink = true;
            break;
        case 7:
            pen.reverse = true;
            break;
        case 9:
            pen.strike = true;
            break;
        case 21:
            pen.underline = VTERM_UNDERLINE_DOUBLE;
            break;
        case 22:
            pen.bold = false;
            break;
        case 23:
            pen.italic = false;
            break;
        case 24:
            pen.underline = 0;
            break;
        case 25:
            pen.blink = false;
            break;
        case 27:
            pen.reverse = false;
            break;
        case 29:
            pen.strike = false;
            break;
        case 38:
        case 48: {
            if (i + 1 >= count)
                return false;
            std::uint32_t& colour = arg == 38 ? pen.fg : pen.bg;
            const long palette = CSI_ARG(args[i + 1]);
            const int left = count - i - 2;
            const long* values = args + i + 2;
            int used = 0;
            if (palette == 2) {
                used = left;
                if (left >= 3) {
                    colour = TerminalColor::rgb(static_cast<int>(CSI_ARG(values[0]) & 0xFF),
                                                static_cast<int>(CSI_ARG(values[1]) & 0xFF),
                                                static_cast<int>(CSI_ARG(values[2]) & 0xFF));
                    used = 3;
                }
            } else if (palette == 5) {
                used = left > 0 ? 1 : 0;
                if (left > 0 && !CSI_ARG_IS_MISSING(values[0]))
                    colour = TerminalColor::indexed(static_cast<int>(values[0] & 0xFF));
            }
            i += 1 + used;
            break;
        }
        case 39:
            pen.fg = TerminalColor::Default;
            break;
        case 49:
            pen.bg = TerminalColor::Default;
            break;
        default:
            if (arg >= 10 && arg <= 19)
                pen.font = static_cast<int>(arg - 10);
            else if (arg >= 30 && arg <= 37)
                pen.fg = TerminalColor::indexed(static_cast<int>(arg - 30) + (pen.bold ? 8 : 0));
            else if (arg >= 40 && arg <= 47)
                pen.bg = TerminalColor::indexed(static_cast<int>(arg - 40));
            else if (arg >= 90 && arg <= 97)
                pen.fg = TerminalColor::indexed(static_cast<int>(arg - 90 + 8));
            else if (arg >= 100 && arg <= 107)
                pen.bg = TerminalColor::indexed(static_cast<int>(arg - 100 + 8));
            break;
        }
        // Past the argument and the sub-arguments it did not take.
        while (i < count && CSI_ARG_HAS_MORE(args[i++])) {
        }
    }
    m_sgr = pen;
    penFromSgr();
    return true;
}

QByteArrayView Terminal::penSync()
{
    // From a reset, bold before the colours (given as palette numbers they stay as they are), each
    // colour in a sequence of its own: libvterm holds no more than 16 parameters.
    QByteArray& out = m_penSync;
    out = QByteArrayLiteral("\x1b[0");
    if (m_sgr.bold)
        out += ";1";
    if (m_sgr.italic)
        out += ";3";
    if (m_sgr.underline == VTERM_UNDERLINE_DOUBLE)
        out += ";21";
    else if (m_sgr.underline != 0)
        out += ";4:" + QByteArray::number(m_sgr.underline);
    if (m_sgr.blink)
        out += ";5";
    if (m_sgr.reverse)
        out += ";7";
    if (m_sgr.strike)
        out += ";9";
    if (m_sgr.font != 0)
        out += ';' + QByteArray::number(10 + m_sgr.font);
    out += 'm';
    const auto colour = [&](int base, std::uint32_t c) {
        if (TerminalColor::kind(c) == TerminalColor::IndexedKind)
            out += "\x1b[" + QByteArray::number(base) + ";5;" + QByteArray::number(TerminalColor::index(c)) +
                   'm';
        else if (TerminalColor::kind(c) == TerminalColor::RgbKind)
            out += "\x1b[" + QByteArray::number(base) + ";2;" + QByteArray::number((c >> 16) & 0xFF) + ';' +
                   QByteArray::number((c >> 8) & 0xFF) + ';' + QByteArray::number(c & 0xFF) + 'm';
    };
    colour(38, m_sgr.fg);
    colour(48, m_sgr.bg);
    return out;
}

void Terminal::keepCursorOnScreen()
{
    // libvterm bounds the cursor after every CSI sequence but not after DECRC, and it indexes
    // its per-row data with it. One step there and back lets the state clamp it.
    VTermPos pos;
    vterm_state_get_cursorpos(m_state, &pos);
    if (pos.row >= rows())
        vterm_input_write(m_vt, "\x1b[A\x1b[B", 6);
    if (pos.col >= columns())
        vterm_input_write(m_vt, "\x1b[D\x1b[C", 6);
}

void Terminal::write(QStringView text)
{
    write(QByteArrayView(text.toUtf8()));
}

void Terminal::resize(int columns, int rows, int pixelWidth, int pixelHeight)
{
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    const bool changed = columns != m_screen->columns() || rows != m_screen->rows();
    if (changed) {
        vterm_set_size(m_vt, rows, columns);
        m_guard->resized(rows, columns);
    }
    if (columns != m_reportedColumns || rows != m_reportedRows) {
        m_reportedColumns = columns;
        m_reportedRows = rows;
        if (m_onResize)
            m_onResize(columns, rows, pixelWidth, pixelHeight);
    }
    flushInput();
    if (changed)
        Q_EMIT contentsChanged();
}

int Terminal::columns() const
{
    return m_screen->columns();
}

int Terminal::rows() const
{
    return m_screen->rows();
}

void Terminal::sendKey(VTermKey key, VTermModifier modifiers)
{
    const qsizetype before = m_pendingInput.size();
    vterm_keyboard_key(m_vt, key, modifiers);
    // libvterm sends LF for the keypad's Enter in numeric mode; xterm sends CR, as Return does.
    if (key == VTERM_KEY_KP_ENTER && m_pendingInput.size() > before && m_pendingInput.endsWith('\n') &&
        m_pendingInput.size() - before <= 2)
        m_pendingInput[m_pendingInput.size() - 1] = '\r';
    flushInput();
}

void Terminal::sendCharacter(char32_t character, VTermModifier modifiers)
{
    vterm_keyboard_unichar(m_vt, character, modifiers);
    flushInput();
}

void Terminal::sendSequence(QByteArrayView sequence)
{
    m_pendingInput.append(sequence.data(), sequence.size());
    flushInput();
}

void Terminal::paste(QStringView text)
{
    if (text.isEmpty())
        return;
    // libvterm writes the start marker only while the remote side has the mode on.
    const qsizetype before = m_pendingInput.size();
    vterm_keyboard_start_paste(m_vt);
    const bool bracketed = m_pendingInput.size() > before;
    QString kept;
    if (bracketed) {
        const QList<uint> codePoints = text.toUcs4();
        std::u32string chars;
        chars.reserve(static_cast<size_t>(codePoints.size()));
        for (uint c : codePoints) {
            if (keptInBracketedPaste(c))
                chars.push_back(c);
        }
        kept = QString::fromUcs4(chars.data(), static_cast<qsizetype>(chars.size()));
    } else {
        kept = text.toString();
    }
    if (kept.isEmpty()) {
        m_pendingInput.truncate(before);
        return;
    }
    m_pendingInput.append(kept.toUtf8());
    vterm_keyboard_end_paste(m_vt);
    flushInput();
}

void Terminal::sendMouseMove(int row, int column, VTermModifier modifiers)
{
    vterm_mouse_move(m_vt, row, column, modifiers);
    flushInput();
}

void Terminal::sendMouseButton(int button, bool pressed, VTermModifier modifiers)
{
    vterm_mouse_button(m_vt, button, pressed, modifiers);
    flushInput();
}

void Terminal::focusIn()
{
    vterm_state_focus_in(m_state);
    flushInput();
}

void Terminal::focusOut()
{
    vterm_state_focus_out(m_state);
    flushInput();
}

void Terminal::flushInput()
{
    if (m_pendingInput.isEmpty())
        return;
    const QByteArray bytes = std::exchange(m_pendingInput, QByteArray());
    // The callback carries text: a report that is not UTF-8 (an old-style mouse report past
    // column 94) cannot be carried and is dropped.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError() || !m_onInput)
        return;
    m_onInput(text);
}

std::int64_t Terminal::firstLine() const
{
    return m_screen->firstLine();
}

std::int64_t Terminal::screenTopLine() const
{
    return m_screen->screenTopLine();
}

int Terminal::scrollbackLines() const
{
    return m_screen->scrollback().size();
}

const TerminalLine& Terminal::line(std::int64_t number, TerminalLine& scratch) const
{
    return m_screen->line(number, scratch);
}

TerminalPos Terminal::cursor() const
{
    // The state's own position: it is not reported again when a resize leaves it in place.
    VTermPos pos;
    vterm_state_get_cursorpos(m_state, &pos);
    return {m_screen->screenTopLine() + pos.row, pos.col};
}

bool Terminal::altScreen() const
{
    return m_screen->altScreen();
}

QString Terminal::text(TerminalPos start, TerminalPos end) const
{
    if (end < start)
        std::swap(start, end);
    const std::int64_t last = screenTopLine() + rows() - 1;
    if (start.line < firstLine())
        start = {firstLine(), 0};
    if (end.line > last)
        end = {last, columns() - 1};
    QString out;
    TerminalLine scratch;
    for (std::int64_t number = start.line; number <= end.line; ++number) {
        const TerminalLine& l = line(number, scratch);
        int from = number == start.line ? start.column : 0;
        const int to = number == end.line ? end.column + 1 : columns();
        if (from > 0 && from < static_cast<int>(l.cells.size()) &&
            l.cells[static_cast<size_t>(from)].width == 0)
            --from;
        out += l.text(from, to);
        if (number != end.line && !l.wrapped)
            out += QLatin1Char('\n');
    }
    return out;
}

std::size_t Terminal::memoryUsage() const
{
    return sizeof(*this) + m_screen->memoryUsage();
}

} // namespace velkor

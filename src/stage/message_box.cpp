#include "stage/message_box.h"

#include "script/line_grammar.h"
#include "stage/line_break_table.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <iterator>
#include <optional>

namespace velmora {

namespace {

template <size_t n>
bool in_table(const line_break_table::code_range (&table)[n], char32_t c)
{
    const auto* after = std::upper_bound(std::begin(table), std::end(table), c,
                                         [](char32_t code, const auto& range) { return code < range.first; });
    return after != std::begin(table) && c <= (after - 1)->last;
}

// The character that starts at `at`, a surrogate pair taken whole.
char32_t code_point_at(QStringView row, qsizetype at)
{
    if (row[at].isHighSurrogate() && at + 1 < row.size() && row[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(row[at], row[at + 1]);
    return row[at].unicode();
}

// The character that ends just before `at`.
char32_t code_point_before(QStringView row, qsizetype at)
{
    if (row[at - 1].isLowSurrogate() && at >= 2 && row[at - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(row[at - 2], row[at - 1]);
    return row[at - 1].unicode();
}

// Whether a line may break before row[at]: not before a closing mark, a
// non-starter or a small kana, nor after an opening mark.
bool may_break_before(QStringView row, qsizetype at)
{
    return !in_table(line_break_table::no_line_start, code_point_at(row, at))
        && !in_table(line_break_table::no_line_end, code_point_before(row, at));
}

// How far a box line is looked for at first, in UTF-16 units: more than 840
// pixels of the narrowest characters (about 2 pixels) even with a combining
// mark or a surrogate pair each. Where a line holds more (a long run of
// zero-width characters), the search goes on four times as far, as often as
// needed, so the lines never depend on this figure, only the cost does.
constexpr qsizetype first_reach = 2048;

// What decides a break besides the characters that fit: the space or mark
// after them, the rest of a grapheme cluster, the shaping around the break.
constexpr qsizetype lookahead = 32;

struct line_break {
    qsizetype end;      // the line is text[from, end)
    qsizetype next;     // the next line starts here
    qsizetype examined; // nothing from here on changed the break; past end
                        // when the break needs to know what follows end
};

// Where the line text[from, end) breaks in `width`: at its end if it fits,
// else at the last space that fits, else between two characters.
line_break break_line(QStringView text, qsizetype from, qsizetype end, const QFont& font, qreal width)
{
    // Lays out a growing window of the line, not all of it.
    for (qsizetype window = 256;; window *= 4) {
        const qsizetype length = std::min(window, end - from);
        QTextLayout layout(text.sliced(from, length).toString(), font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(width);
        layout.endLayout();

        // Whole grapheme clusters, at least one.
        qsizetype fit = line.textLength();
        if (fit < length && !layout.isValidCursorPosition(int(fit)))
            fit = layout.previousCursorPosition(int(fit));
        if (fit == 0)
            fit = layout.nextCursorPosition(0);
        if (fit >= length) {
            if (length < end - from)
                continue;
            return {end, end, end + 1};
        }

        // A space right after the part that fits is as good a break as one
        // inside it. The run of spaces at the break shows on neither line.
        const QStringView row = text.sliced(from, end - from);
        const qsizetype space = row.first(fit + 1).lastIndexOf(u' ');
        qsizetype line_end = space;
        while (line_end > 0 && row[line_end - 1] == u' ')
            --line_end;
        if (line_end > 0) {
            qsizetype next = space + 1;
            while (next < row.size() && row[next] == u' ')
                ++next;
            return {from + line_end, from + next, from + std::max(fit, next) + lookahead};
        }

        // Between characters. A mark that would start the next line, or an
        // opening one that would end this one, moves the break back by one or
        // two characters; a longer run is broken inside.
        qsizetype at = fit;
        for (int moved = 0; moved < 2 && !may_break_before(row, at); ++moved) {
            const qsizetype before = layout.previousCursorPosition(int(at));
            if (before <= 0)
                break;
            at = before;
        }
        if (!may_break_before(row, at))
            at = fit;
        return {from + at, from + at, from + fit + lookahead};
    }
}

// Where the first line break in `text` stands, or -1.
qsizetype line_break_in(QStringView text)
{
    const auto* at = std::find_if(text.begin(), text.end(), [](QChar c) { return is_line_break(c.unicode()); });
    return at == text.end() ? -1 : at - text.begin();
}

// The direction of the paragraph that starts `text` and ends at its first
// line break: that of its first strong character, as the Unicode
// bidirectional algorithm has it; left to right where it has none.
Qt::LayoutDirection paragraph_direction(QStringView text)
{
    const qsizetype end = line_break_in(text);
    return (end < 0 ? text : text.first(end)).isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

struct wrapped_text {
    QStringList lines;
    QList<Qt::LayoutDirection> directions; // of each line's paragraph
};

// The wrapped lines of `text`, or nothing when `text` is the start of a longer
// text (`whole` false) and the lines could depend on what follows it.
std::optional<wrapped_text> wrap_start(QStringView text, bool whole, const QFont& font, qreal width,
                                       int max_lines)
{
    wrapped_text wrapped;
    QStringList& lines = wrapped.lines;
    qsizetype from = 0;
    Qt::LayoutDirection direction = paragraph_direction(text);
    while (lines.size() < max_lines) {
        // The end of this line of the text is looked for only as far as a box
        // line might reach, and further where the box line reaches that far.
        qsizetype end = from;
        line_break b{};
        for (qsizetype reach = first_reach;; reach *= 4) {
            const qsizetype limit = std::min(text.size() - from, reach);
            const qsizetype feed = line_break_in(text.sliced(from, limit));
            const bool at_text_end = from + limit == text.size();
            const bool end_known = feed >= 0 || (at_text_end && whole);
            end = feed >= 0 ? from + feed : from + limit;
            b = from < end ? break_line(text, from, end, font, width) : line_break{end, end, end};
            if (end_known || (from < end && b.examined <= end))
                break;
            if (at_text_end)
                return std::nullopt;
        }
        lines.append(text.sliced(from, b.end - from).toString());
        wrapped.directions.append(direction);
        if (b.end < end) {
            from = b.next;
            if (from < end)
                continue;
            // The spaces at the break end this line of the text.
        }
        if (end == text.size())
            break;
        from = end + 1;
        direction = paragraph_direction(text.sliced(from));
    }
    return wrapped;
}

// The start of decode_text(bytes), at least `units` UTF-16 units of it, or all
// of it where it is shorter (`whole`).
QString decode_start(std::string_view bytes, qsizetype units, bool* whole)
{
    // A character, a "\n" escape or a byte that is not UTF-8 takes at most 3
    // bytes a unit; 4 more cover a sequence cut at the end.
    const size_t cut = size_t(units) * 3 + 4;
    *whole = cut >= bytes.size();
    return decode_text(*whole ? bytes : bytes.substr(0, cut));
}

} // namespace

QStringList wrap_lines(QStringView text, const QFont& font, qreal width, int max_lines)
{
    return wrap_start(text, true, font, width, max_lines)->lines;
}

QSize message_box_size(const QFont& font)
{
    const QFontMetrics metrics(font);
    return {message_box::columns * metrics.horizontalAdvance(QLatin1Char('0')),
            message_box::rows * metrics.lineSpacing()};
}

qreal message_box_wrap_width(const QFont& font)
{
    return std::min(message_box::wrap_width, qreal(message_box_size(font).width()));
}

namespace {

// The message box as screen readers see it: a text object holding what the
// box shows, read-only, and named by that text as a label is.
class message_box_accessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit message_box_accessible(message_box* box) : QAccessibleWidget(box, QAccessible::StaticText) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? shown() : QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        return state;
    }

    QString text(int start, int end) const override { return shown().mid(start, end - start); }
    int characterCount() const override { return int(shown().size()); }
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    const QString& shown() const { return static_cast<const message_box*>(object())->shown_text(); }
};

QAccessibleInterface* accessible_for(const QString& class_name, QObject* object)
{
    if (class_name == QLatin1String(message_box::staticMetaObject.className()))
        return new message_box_accessible(static_cast<message_box*>(object));
    return nullptr;
}

// The part of `text` that its wrapped `lines` show: up to the end of the last one.
QString shown_part(const QString& text, const QStringList& lines)
{
    qsizetype end = 0;
    for (const QString& line : lines) {
        const qsizetype at = text.indexOf(line, end);
        if (at < 0)
            break;
        end = at + line.size();
    }
    return text.left(end);
}

} // namespace

message_box::message_box(QWidget* parent) : QWidget(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(&accessible_for);
        return true;
    }();
    Q_UNUSED(installed);
    setFixedSize(message_box_size(font()));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void message_box::show_lines(QString text, QStringList lines, QList<Qt::LayoutDirection> directions)
{
    const QString before = shown_text_;
    text_ = std::move(text);
    lines_ = std::move(lines);
    directions_ = std::move(directions);
    shown_text_ = shown_part(text_, lines_);
    update();
    // Every step is told, even one that shows the same text again.
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent changed(this, 0, before, shown_text_);
        QAccessible::updateAccessibility(&changed);
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
}

qreal message_box::line_width() const { return message_box_wrap_width(font()); }

void message_box::set_text(const QString& text)
{
    wrapped_text wrapped = *wrap_start(text, true, font(), line_width(), rows);
    show_lines(text, std::move(wrapped.lines), std::move(wrapped.directions));
}

void message_box::set_text_line(std::string_view normalised)
{
    for (qsizetype units = rows * first_reach;; units *= 4) {
        bool whole = false;
        QString text = decode_start(normalised, units, &whole);
        std::optional<wrapped_text> wrapped = wrap_start(text, whole, font(), line_width(), rows);
        if (wrapped) {
            show_lines(std::move(text), std::move(wrapped->lines), std::move(wrapped->directions));
            return;
        }
    }
}

void message_box::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // The box is white whatever the desktop's palette, so its text is black:
    // a dark theme's light window text would vanish on it.
    painter.setPen(Qt::black);
    const QFontMetrics metrics = fontMetrics();
    // A line is laid out in its paragraph's direction, so a right-to-left
    // sentence ends at the left; every line still starts at the left edge.
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        painter.setLayoutDirection(directions_[i]);
        painter.drawText(QPoint(0, int(i) * metrics.lineSpacing() + metrics.ascent()), lines_[i]);
    }
}

void message_box::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit left_pressed();
}

} // namespace velmora

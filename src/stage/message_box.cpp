#include "stage/message_box.h"

#include "script/line_grammar.h"
#include "stage/line_break_table.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <optional>

namespace velmora {

namespace {

std::atomic<qint64> laid_out_units{0};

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

// Whether a line may break before row[at] between two characters: not before
// a closing mark, a non-starter or a small kana, nor after an opening mark,
// nor next to a space (a break at a space keeps the spaces off both lines).
bool may_break_before(QStringView row, qsizetype at)
{
    return row[at] != u' ' && row[at - 1] != u' '
        && !in_table(line_break_table::no_line_start, code_point_at(row, at))
        && !in_table(line_break_table::no_line_end, code_point_before(row, at));
}

// Whether a line may break at the spaces row[start, end): not before a closing
// mark, "!" or "?", nor after an opening mark, even across the spaces.
bool may_break_at_spaces(QStringView row, qsizetype start, qsizetype end)
{
    return start > 0 && !in_table(line_break_table::no_line_end, code_point_before(row, start))
        && (end == row.size() || !in_table(line_break_table::no_line_start_after_space, code_point_at(row, end)));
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

// The first part of a line that is laid out to look for its break.
constexpr qsizetype first_window = 256;

// Lays `text` out as one line `width` wide, wrapping anywhere, and counts it.
void lay_out(QTextLayout& layout, QString text, const QFont& font, qreal width)
{
    laid_out_units.fetch_add(text.size(), std::memory_order_relaxed);
    layout.setText(text);
    layout.setFont(font);
    // The glyphs are kept for the cursor positions read afterwards: without
    // them each is shaped again.
    layout.setCacheEnabled(true);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(width);
    layout.endLayout();
}

// The width of `row` drawn alone, as the box draws it, less the spaces at its end.
qreal width_alone(QStringView row, const QFont& font)
{
    qsizetype size = row.size();
    while (size > 0 && row[size - 1] == u' ')
        --size;
    laid_out_units.fetch_add(size, std::memory_order_relaxed);
    return QFontMetricsF(font).horizontalAdvance(row.first(size).toString());
}

// Whether `text` holds no right-to-left character, nor a mark that may make
// a run right to left: then its layout runs in the order of the text, and a
// cursor's x is the width of what comes before it.
bool left_to_right(QStringView text)
{
    for (qsizetype at = 0; at < text.size();) {
        const char32_t c = code_point_at(text, at);
        at += QChar::requiresSurrogates(c) ? 2 : 1;
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
        case QChar::DirFSI:
            return false;
        default:
            break;
        }
    }
    return true;
}

// Whether row[0, end) fits in `width` drawn alone, where `layout` holds
// row[0, length) on one line. What follows a break changes the shaping
// (joined letters, kerning) of the last few characters before it, not of the
// whole row: where the row runs left to right, the change is measured on the
// last two clusters and more, laid out alone and with what follows them, and
// the rest is read from the layout. Else the row is measured whole.
bool fits_alone(QStringView row, const QTextLayout& layout, qsizetype length, qsizetype end, const QFont& font,
                qreal width)
{
    while (end > 0 && row[end - 1] == u' ')
        --end;
    qsizetype start = end;
    for (int clusters = 0; start > 0 && (clusters < 2 || end - start < lookahead / 2); ++clusters)
        start = layout.previousCursorPosition(int(start));
    qsizetype stop = end;
    while (stop < length && stop - end < lookahead)
        stop = layout.nextCursorPosition(int(stop));
    if (start == 0 || stop <= end || !left_to_right(row.first(stop)))
        return width_alone(row.first(end), font) <= width;
    const qreal cut = width_alone(row.sliced(start, end - start), font);
    QTextLayout followed;
    lay_out(followed, row.sliced(start, stop - start).toString(), font, 1e6);
    const qreal in_line = layout.lineAt(0).cursorToX(int(end));
    return in_line + cut - followed.lineAt(0).cursorToX(int(end - start)) <= width;
}

// Grapheme cluster boundaries, found from the characters alone, without a
// layout. They only choose how much of a line is laid out; the layout's own
// cursor positions decide the break.

// The first boundary at or after `at` in text[from, end), or end.
qsizetype boundary_from(QStringView text, qsizetype from, qsizetype at, qsizetype end)
{
    for (qsizetype span = 64;; span *= 4) {
        const qsizetype start = std::max(from, at - 16);
        const qsizetype stop = std::min(end, at + span);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.sliced(start, stop - start));
        finder.setPosition(at - start);
        if (finder.isAtBoundary() && at > start)
            return at;
        const qsizetype next = finder.toNextBoundary();
        if (next > 0 && start + next < stop)
            return start + next;
        if (stop == end)
            return end;
    }
}

// The last boundary strictly between `from` and `end`, or from where the
// cluster at `from` reaches `end`.
qsizetype boundary_before(QStringView text, qsizetype from, qsizetype end)
{
    for (qsizetype span = 64;; span *= 4) {
        const qsizetype start = std::max(from, end - span);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.sliced(start, end - start));
        finder.toEnd();
        const qsizetype at = finder.toPreviousBoundary();
        if (start == from)
            return from + std::max<qsizetype>(at, 0);
        if (at > 16)
            return start + at;
    }
}

struct line_break {
    qsizetype end;      // the line is text[from, end)
    qsizetype next;     // the next line starts here
    qsizetype examined; // nothing from here on changed the break; past end
                        // when the break needs to know what follows end
};

// Where a row of `row` ends when no more than row[0, fit) fits: at the last
// space where a break is allowed, else between two characters. Relative to
// the row.
line_break break_within(QStringView row, const QTextLayout& layout, qsizetype fit)
{
    // A space right after the part that fits is as good a break as one
    // inside it. The run of spaces at the break shows on neither line.
    qsizetype seen = fit; // what the break depends on
    for (qsizetype space = row.first(fit + 1).lastIndexOf(u' '); space >= 0;) {
        qsizetype start = space;
        while (start > 0 && row[start - 1] == u' ')
            --start;
        qsizetype next = space + 1;
        while (next < row.size() && row[next] == u' ')
            ++next;
        seen = std::max(seen, next);
        if (may_break_at_spaces(row, start, next))
            return {start, next, seen + lookahead};
        space = row.first(start).lastIndexOf(u' ');
    }

    // Between characters. A mark that would start the next line, or an
    // opening one that would end this one, moves the break back by one or
    // two characters; a longer run is broken inside. Spaces where no break is
    // allowed hold to what follows them: a break by them goes before the run,
    // and before the character ahead of it.
    qsizetype at = fit;
    while (at > 0 && row[at - 1] == u' ')
        --at;
    const auto no_break = [&row](qsizetype here) {
        return !may_break_before(row, here) || (here < row.size() && row[here] == u' ');
    };
    for (int moved = 0; moved < 2 && no_break(at); ++moved) {
        const qsizetype before = layout.previousCursorPosition(int(at));
        if (before <= 0)
            break;
        at = before;
    }
    if (no_break(at))
        at = fit;
    return {at, at, seen + lookahead};
}

// Where the line text[from, end) breaks in `width`: at its end if it fits,
// else at the last space that fits, else between two characters. Where the
// line may go on past `end` (`end_known` false), the cluster that `end` may
// cut is not laid out. `fitting` is how much of the line is known to fit (from
// an earlier call for a shorter part of it), and becomes what this call saw fit.
line_break break_line(QStringView text, qsizetype from, qsizetype end, bool end_known, const QFont& font,
                      qreal width, qsizetype* fitting)
{
    const line_break further{end, end, end + 1};
    const qsizetype limit = end_known ? end : boundary_before(text, from, end);
    if (limit == from)
        return further;
    const QStringView row = text.sliced(from, end - from);
    QTextLayout layout;
    // Lays out a growing part of the line, each ending at a cluster boundary,
    // not all of it.
    for (qsizetype length = 0;;) {
        // Four times what was seen to fit, so that each part is laid out a
        // bounded number of times however long its clusters are.
        const qsizetype window = std::max(first_window, 4 * std::max(length, *fitting));
        qsizetype stop = boundary_from(text, from, std::min(from + window, limit), limit);
        // A cluster far longer than the window would be laid out again with
        // what follows it: some of that comes along now.
        if (stop - from > 2 * window)
            stop = boundary_from(text, from, std::min(stop + first_window, limit), limit);
        length = stop - from;
        lay_out(layout, row.first(length).toString(), font, width);

        // Whole grapheme clusters, at least one.
        const QTextLine line = layout.lineAt(0);
        qsizetype fit = line.textLength();
        if (fit < length && !layout.isValidCursorPosition(int(fit)))
            fit = layout.previousCursorPosition(int(fit));
        const qsizetype first_cluster = layout.nextCursorPosition(0);
        if (fit == 0)
            fit = first_cluster;
        if (fit >= length) {
            *fitting = length;
            if (from + length < limit)
                continue;
            return end_known ? line_break{end, end, end + 1} : further;
        }

        // The row is measured as it is drawn, alone: the shaping across the
        // break (joined letters, kerning) can make it wider than it was in the
        // line. Then it ends one cluster sooner.
        for (;;) {
            const line_break b = break_within(row, layout, fit);
            if (b.end <= first_cluster || fits_alone(row, layout, length, b.end, font, width))
                return {from + b.end, from + b.next, from + b.examined};
            fit = layout.previousCursorPosition(int(std::min(fit, b.end)));
            if (fit < first_cluster)
                return {from + b.end, from + b.next, from + b.examined};
        }
    }
}

// Where the first line break in `text` stands, or -1.
qsizetype line_break_in(QStringView text)
{
    const auto* at = std::find_if(text.begin(), text.end(), [](QChar c) { return is_line_break(c.unicode()); });
    return at == text.end() ? -1 : at - text.begin();
}

// The direction of the first strong character of `text`, outside isolates, as
// the Unicode bidirectional algorithm finds a paragraph's direction; none
// where it has none.
std::optional<Qt::LayoutDirection> first_strong_direction(QStringView text)
{
    int isolates = 0;
    for (qsizetype at = 0; at < text.size();) {
        const char32_t c = code_point_at(text, at);
        at += QChar::requiresSurrogates(c) ? 2 : 1;
        switch (QChar::direction(c)) {
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
            ++isolates;
            break;
        case QChar::DirPDI:
            isolates = std::max(0, isolates - 1);
            break;
        case QChar::DirL:
            if (isolates == 0)
                return Qt::LeftToRight;
            break;
        case QChar::DirR:
        case QChar::DirAL:
            if (isolates == 0)
                return Qt::RightToLeft;
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

// The direction of the paragraph that starts `text` and ends at its first
// line break: that of its first strong character, however far in; left to
// right where it has none. Nothing where `text` is the start of a longer text
// (`whole` false) and the paragraph runs past it without a strong character.
std::optional<Qt::LayoutDirection> paragraph_direction(QStringView text, bool whole)
{
    const qsizetype end = line_break_in(text);
    if (const auto strong = first_strong_direction(end < 0 ? text : text.first(end)))
        return strong;
    if (end < 0 && !whole)
        return std::nullopt;
    return Qt::LeftToRight;
}

struct wrapped_text {
    QStringList lines;
    QList<Qt::LayoutDirection> directions; // of each line's paragraph
};

// The text to wrap, held by the caller: all of it (`whole`), or the start of
// a longer text, which `decode_more` makes longer (keeping what it holds) and
// tells whether it is now whole.
struct text_to_wrap {
    QStringView text;
    bool whole = true;
    std::function<bool(QStringView&)> decode_more;
};

// The wrapped lines of the text, decoded as far as they depend on it.
wrapped_text wrap_start(text_to_wrap& part, const QFont& font, qreal width, int max_lines)
{
    const QStringView& text = part.text;
    wrapped_text wrapped;
    QStringList& lines = wrapped.lines;
    qsizetype from = 0;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool paragraph_start = true;
    // What was seen to fit of the box line that starts at `from`, a hint that
    // keeps it from being laid out again as the text grows.
    qsizetype fitting = 0;
    while (lines.size() < max_lines) {
        if (paragraph_start) {
            const std::optional<Qt::LayoutDirection> found = paragraph_direction(QStringView(text).sliced(from), part.whole);
            if (!found) {
                part.whole = part.decode_more(part.text);
                continue;
            }
            direction = *found;
            paragraph_start = false;
        }
        // The end of this line of the text is looked for only as far as a box
        // line might reach, and further where the box line reaches that far.
        qsizetype end = from;
        line_break b{};
        for (qsizetype reach = first_reach;; reach *= 4) {
            const qsizetype limit = std::min(text.size() - from, reach);
            const qsizetype feed = line_break_in(QStringView(text).sliced(from, limit));
            const bool at_text_end = from + limit == text.size();
            const bool end_known = feed >= 0 || (at_text_end && part.whole);
            end = feed >= 0 ? from + feed : from + limit;
            b = from < end ? break_line(text, from, end, end_known, font, width, &fitting)
                           : line_break{end, end, end};
            if (end_known || (from < end && b.examined <= end))
                break;
            if (at_text_end) {
                // The same reach again, over more of the text.
                part.whole = part.decode_more(part.text);
                reach /= 4;
            }
        }
        lines.append(text.sliced(from, b.end - from).toString());
        wrapped.directions.append(direction);
        fitting = 0;
        if (b.end < end) {
            from = b.next;
            if (from < end)
                continue;
            // The spaces at the break end this line of the text.
        }
        if (end == text.size())
            break;
        from = end + 1;
        paragraph_start = true;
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
    text_to_wrap whole{text, true, {}};
    return wrap_start(whole, font, width, max_lines).lines;
}

qint64 wrap_laid_out_units() { return laid_out_units.load(std::memory_order_relaxed); }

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
    text_to_wrap whole{text, true, {}};
    wrapped_text wrapped = wrap_start(whole, font(), line_width(), rows);
    show_lines(text, std::move(wrapped.lines), std::move(wrapped.directions));
}

void message_box::set_text_line(std::string_view normalised)
{
    // Decoded as far as the lines on view depend on it, four times further
    // each time it is not enough.
    text_to_wrap part;
    qsizetype units = rows * first_reach;
    QString decoded = decode_start(normalised, units, &part.whole);
    part.text = decoded;
    part.decode_more = [normalised, &units, &decoded](QStringView& text) {
        units *= 4;
        bool whole = false;
        decoded = decode_start(normalised, units, &whole);
        text = decoded;
        return whole;
    };
    wrapped_text wrapped = wrap_start(part, font(), line_width(), rows);
    show_lines(std::move(decoded), std::move(wrapped.lines), std::move(wrapped.directions));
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

#include "stage/message_box.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

namespace velmora {

namespace {

// Marks that should not begin a line: closing punctuation and small kana.
bool keeps_off_line_start(QChar c)
{
    static const QString marks = QStringLiteral(
        "。、，．・：；？！）」』】〕〉》〙〗〟’”ー～…‥"
        "ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶㇰㇱㇲㇳㇴㇵㇶㇷㇸㇹㇺㇻㇼㇽㇾㇿ"
        ".,:;?!)]}");
    return marks.contains(c);
}

// How many characters of text[from, to) fit in `width`, whole grapheme
// clusters, at least one. Lays out a growing window of the text, not all of it.
qsizetype fitting_length(const QString& text, qsizetype from, qsizetype to, const QFont& font,
                         qreal width)
{
    qsizetype window = 256;
    for (;;) {
        const qsizetype length = std::min(window, to - from);
        QTextLayout layout(text.mid(from, length), font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(width);
        layout.endLayout();
        const qsizetype fit = std::max<qsizetype>(line.textLength(), 1);
        if (fit < length || length == to - from) {
            // Never end inside a grapheme cluster (a surrogate pair, a base with its marks).
            qsizetype end = fit;
            if (end < length && !layout.isValidCursorPosition(int(end)))
                end = layout.nextCursorPosition(int(end));
            return std::min(end, to - from);
        }
        window *= 4;
    }
}

// Where to break a line of text[from, to) that does not fit in `width`.
qsizetype break_position(const QString& text, qsizetype from, qsizetype to, const QFont& font,
                         qreal width)
{
    const qsizetype fit = from + fitting_length(text, from, to, font, width);
    if (fit >= to)
        return to;
    // A space right after the part that fits is as good a break as one inside it.
    const qsizetype space = QStringView(text).sliced(from, fit - from + 1).lastIndexOf(u' ');
    if (space > 0)
        return from + space;
    qsizetype at = fit;
    while (at - 1 > from && keeps_off_line_start(text[at]))
        --at;
    if (at > from && text[at].isLowSurrogate())
        --at;
    return at > from ? at : fit;
}

} // namespace

QStringList wrap_lines(const QString& text, const QFont& font, qreal width, int max_lines)
{
    QStringList lines;
    qsizetype from = 0;
    while (lines.size() < max_lines) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), from);
        if (end < 0)
            end = text.size();
        if (from == end) {
            lines.append(QString());
        } else {
            const qsizetype at = break_position(text, from, end, font, width);
            lines.append(text.mid(from, at - from));
            if (at < end) {
                from = text[at] == QLatin1Char(' ') ? at + 1 : at;
                continue;
            }
        }
        if (end == text.size())
            break;
        from = end + 1;
    }
    return lines;
}

message_box::message_box(QWidget* parent) : QWidget(parent)
{
    const QFontMetrics metrics = fontMetrics();
    setFixedSize(columns * metrics.horizontalAdvance(QLatin1Char('0')), rows * metrics.lineSpacing());
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void message_box::set_text(const QString& text)
{
    text_ = text;
    lines_ = wrap_lines(text, font(), wrap_width, rows);
    update();
}

void message_box::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics = fontMetrics();
    for (qsizetype i = 0; i < lines_.size(); ++i)
        painter.drawText(QPoint(0, int(i) * metrics.lineSpacing() + metrics.ascent()), lines_[i]);
}

void message_box::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit left_pressed();
}

} // namespace velmora

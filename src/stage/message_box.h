#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QWidget>

#include <string_view>

class QFont;

namespace velmora {

// The lines of `text` that a box `width` pixels wide and `max_lines` lines tall
// shows. A line ends at each line break (LF, U+2028, U+2029: is_line_break);
// a longer one is wrapped at its last space that fits where a break is
// allowed (not before a closing mark, "!" or "?", nor after an opening mark,
// across the spaces), else between two characters. Where the next line would
// then start with a closing mark, a non-starter or a small kana, or this one
// end with an opening mark (by their Unicode line-breaking classes), the break
// moves back by one or two characters; a longer run of them is broken inside.
// Each line fits in `width` as it is drawn alone (joined letters and kerning
// change at a break). Only what the box can show is laid out, each part about
// once, so the cost does not grow with the length of the text.
QStringList wrap_lines(QStringView text, const QFont& font, qreal width, int max_lines);

// How many UTF-16 units the wrapping has handed to the toolkit's text layout
// in this process so far: what the cost of wrapping follows.
qint64 wrap_laid_out_units();

// The message box: fixed at 70 widths of "0" by 5 lines of its font, white,
// text from the top-left corner. A left press on it is reported by left_pressed.
class message_box : public QWidget {
    Q_OBJECT

public:
    static constexpr int columns = 70;
    static constexpr int rows = 5;
    // No line of text is wider than this, even in a wider box.
    static constexpr qreal wrap_width = 840;

    explicit message_box(QWidget* parent = nullptr);

    void set_text(const QString& text);
    // A text line of the script: its normalised bytes, "\n" escapes still in.
    // Only the part the box can show is decoded, however long the line, and
    // as far as the first strong character of a paragraph it shows, which
    // gives the paragraph its direction.
    void set_text_line(std::string_view normalised);

    // The text shown; of a text line longer than the box can show, the part
    // that was decoded, which holds every shown line.
    QString text() const { return text_; }
    // The lines now on view, as wrapped.
    const QStringList& shown_lines() const { return lines_; }
    // The text as far as the box shows it, with its own line breaks: what a
    // screen reader is given.
    const QString& shown_text() const { return shown_text_; }
    // The width the text is wrapped at.
    qreal line_width() const;

signals:
    void left_pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Keeps what the box shows and tells the accessibility interface.
    void show_lines(QString text, QStringList lines, QList<Qt::LayoutDirection> directions);

    QString text_;
    QStringList lines_;
    QList<Qt::LayoutDirection> directions_; // of each line's paragraph
    QString shown_text_;
};

// The size of a message box whose font is `font`.
QSize message_box_size(const QFont& font);

// The width a message box in `font` wraps its text at: message_box::wrap_width,
// or the box's own width where that is less. Needs no widget.
qreal message_box_wrap_width(const QFont& font);

} // namespace velmora

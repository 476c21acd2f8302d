#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QFont;

namespace velmora {

// The lines of `text` that a box `width` pixels wide and `max_lines` lines tall
// shows. A line breaks at LF; a longer one is wrapped at its last space that
// fits, else between two characters, keeping closing marks and small kana off
// the start of a line. Only what the box can show is laid out, so the cost does
// not grow with the length of the text.
QStringList wrap_lines(const QString& text, const QFont& font, qreal width, int max_lines);

// The message box: fixed at 70 widths of "0" by 5 lines of its font, white,
// text from the top-left corner. A left press on it is reported by left_pressed.
class message_box : public QWidget {
    Q_OBJECT

public:
    static constexpr int columns = 70;
    static constexpr int rows = 5;
    static constexpr qreal wrap_width = 840;

    explicit message_box(QWidget* parent = nullptr);

    void set_text(const QString& text);
    QString text() const { return text_; }
    // The lines now on view, as wrapped.
    const QStringList& shown_lines() const { return lines_; }

signals:
    void left_pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString text_;
    QStringList lines_;
};

} // namespace velmora

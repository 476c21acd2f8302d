#pragma once

#include "script/commands.h"
#include "script/step_failure.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string_view>

class QKeyEvent;
class QPushButton;
class QWidget;

namespace velmora {

class message_box;
class picture_surface;

// What the player calls: the main window with its picture surface, message box
// and choice buttons, and the images held for the pictures on view.
class stage : public QObject {
    Q_OBJECT

public:
    static constexpr QPoint background_centre{450, 230};
    static constexpr QPoint left_centre{200, 160};
    static constexpr QPoint center_centre{450, 160};
    static constexpr QPoint right_centre{700, 160};

    // Makes "メイリオ" 14 pt the application's font, so that every widget made
    // after it measures its text in that font (the toolkit's fallback where the
    // family is missing). The stage calls it before it makes a widget.
    static void use_default_font();

    stage();
    ~stage() override;

    void show();
    QWidget* window() const;
    message_box* message() const;
    picture_surface* canvas() const;

    void show_text(const QString& text);
    // A text line of the script, as normalised bytes with its "\n" escapes.
    void show_text_line(std::string_view normalised);

    // While advancing is on, a left press on the message box emits advance(),
    // and so do Space, Return and the keypad's Enter. The message box holds the
    // keyboard focus; Tab reaches the choice buttons. A digit key 1 to 9 presses
    // the choice button made last in that row. A held key counts once.
    void advancing_on();
    void advancing_off();
    bool advancing() const { return advancing_; }

    // #back NAME: empties the surface, then shows the picture centred. Throws
    // step_failure when the picture cannot be shown; a form with a fault only
    // empties the surface.
    void back(const back_form& form);
    // #putChar NAME SLOT: shows the picture in its slot, in place of what was
    // there. Throws step_failure when the picture cannot be shown; a form with
    // a fault changes nothing.
    void put_char(const put_char_form& form);

    // A choice button is this many widths of "0" of its font wide.
    static constexpr int choice_columns = 20;
    // The text a choice button is given so that it shows `caption` as it is:
    // every "&" doubled, so that none marks a keyboard mnemonic, and every
    // line break (is_line_break) given as LF.
    static QString choice_button_text(const QString& caption);

    // A choice button in front of everything else, top-left corner at `top_left`,
    // showing `caption` as it is: an "&" in it is no keyboard mnemonic. A press
    // on it calls `pressed`. Made while a press is handled, the button shows
    // once that handling is over, with the rest of its group.
    QPushButton* make_choice_button(const QString& caption, QPoint top_left,
                                    std::function<void()> pressed = {});
    // Takes every choice button off the window; safe inside the handling of a
    // press on one of them.
    void remove_choice_buttons();

    const QImage& bgimg() const { return bgimg_; }
    const QImage& lcharimg() const { return lcharimg_; }
    const QImage& ccharimg() const { return ccharimg_; }
    const QImage& rcharimg() const { return rcharimg_; }

    // The choice button made last among those whose top edge stands in the
    // row of choice `number`; none when no button stands there.
    QPushButton* choice_button_in_row(int number) const;

signals:
    void advance();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void on_message_pressed();
    // Handles a key for the window; true when the key is used up here.
    bool on_key(QKeyEvent* key, QObject* receiver);
    // Runs the handling of a press; the choice buttons it made show at its end.
    void handle_press(const std::function<void()>& handling);
    // Puts a new choice button in front of the others; hides those that the
    // buttons made after them now cover whole.
    void put_in_front(QPushButton* button);

    std::unique_ptr<QWidget> root_;
    picture_surface* canvas_ = nullptr;
    message_box* message_ = nullptr;
    QWidget* choices_ = nullptr;
    QRegion choice_area_;
    QRect far_choice_area_;
    // What shows of the choice buttons, for each column of them (its left
    // edge and width): its rows of pixels cut into spans by their top row,
    // each span the bottom row and the button made last over it.
    struct shown_span {
        int bottom;
        QPushButton* button;
    };
    std::map<std::pair<int, int>, std::map<int, shown_span>> shown_spans_;
    // How many spans each button on view shows in; a button in none is hidden.
    std::map<QPushButton*, int> spans_shown_;
    bool handling_press_ = false;
    bool advancing_ = false;
    // The last key released, to tell a held key's repeats from new presses.
    int released_key_ = 0;
    quint64 released_at_ = 0;
    QImage bgimg_;
    QImage lcharimg_;
    QImage ccharimg_;
    QImage rcharimg_;
};

} // namespace velmora

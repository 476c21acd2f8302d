#include "stage/stage.h"

#include "picture/picture_file.h"
#include "script/line_grammar.h"
#include "stage/message_box.h"
#include "stage/picture_surface.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPushButton>

#include <algorithm>

namespace velmora {

namespace {

// Down to here the choice layer's mask follows each row of buttons exactly;
// below it, far past any screen, one rectangle holds them all, so that the
// mask stays a few rectangles however many rows a group fills.
constexpr int exact_mask_depth = 4096;

// A choice button that lets the layer under it repaint it when it is first
// shown. The toolkit asks each newly shown widget to repaint itself; each such
// widget is then checked against every sibling in front of it, which for a
// group of thousands of buttons costs time by the square of their number. The
// layer is one widget with nothing in front of it, and repainting a part of it
// repaints the buttons there.
class choice_button : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::UpdateLater) {
            parentWidget()->update(geometry());
            return true;
        }
        return QPushButton::event(event);
    }
};

} // namespace

void stage::use_default_font()
{
    QApplication::setFont(QFont(QStringLiteral("メイリオ"), 14));
}

stage::stage()
{
    use_default_font();
    root_ = std::make_unique<QWidget>();
    root_->setWindowTitle(QStringLiteral("Velmora"));
    root_->setMinimumSize(picture_surface::width, picture_surface::height);
    root_->resize(picture_surface::width, picture_surface::height);

    canvas_ = new picture_surface(root_.get());
    canvas_->move(0, 0);
    message_ = new message_box(root_.get());
    message_->move(28, 284);
    message_->set_text(QStringLiteral("クリックしてスタート"));
    connect(message_, &message_box::left_pressed, this, &stage::on_message_pressed);
    // The box holds the focus, so that Space goes on with the text and never
    // presses a choice button by chance; Tab leads from it to the buttons.
    message_->setFocusPolicy(Qt::StrongFocus);
    message_->setFocus();
    // Keys reach whichever widget has the focus; the window's keys are taken
    // before any of them sees them.
    QCoreApplication::instance()->installEventFilter(this);
}

stage::~stage()
{
    // The window's widgets send events as they go; none of them is a key.
    QCoreApplication::instance()->removeEventFilter(this);
}

void stage::show() { root_->show(); }

QWidget* stage::window() const { return root_.get(); }

message_box* stage::message() const { return message_; }

picture_surface* stage::canvas() const { return canvas_; }

void stage::show_text(const QString& text) { message_->set_text(text); }

void stage::show_text_line(std::string_view normalised) { message_->set_text_line(normalised); }

void stage::advancing_on() { advancing_ = true; }

void stage::advancing_off() { advancing_ = false; }

void stage::on_message_pressed()
{
    if (advancing_)
        handle_press([this] { emit advance(); });
}

bool stage::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != root_.get())
            return false;
        return on_key(static_cast<QKeyEvent*>(event), watched);
    }
    case QEvent::WindowActivate:
        if (watched == root_.get())
            message_->setFocus(Qt::ActiveWindowFocusReason);
        return false;
    default:
        return false;
    }
}

bool stage::on_key(QKeyEvent* key, QObject* receiver)
{
    if (key->type() == QEvent::KeyRelease) {
        if (!key->isAutoRepeat()) {
            released_key_ = key->key();
            released_at_ = key->timestamp();
        }
        return false;
    }
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Under X11 a held key's repeats may come unflagged, each as a release and
    // a press with one timestamp. Keys that the screen reader bridge passed on
    // carry no timestamp (0), and only the flag tells.
    const bool repeat = key->isAutoRepeat()
        || (key->timestamp() != 0 && key->key() == released_key_ && key->timestamp() == released_at_);
    const int k = key->key();
    if (k >= Qt::Key_1 && k <= Qt::Key_9) {
        if (!repeat) {
            if (QPushButton* button = choice_button_in_row(k - Qt::Key_0))
                button->click();
        }
        return true;
    }
    if (k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter) {
        // A focused choice button takes its own Space, once.
        if (qobject_cast<QAbstractButton*>(receiver))
            return repeat;
        if (!repeat)
            on_message_pressed();
        return true;
    }
    return false;
}

QPushButton* stage::choice_button_in_row(int number) const
{
    if (!choices_)
        return nullptr;
    const QObjectList& made = choices_->children();
    for (auto it = made.crbegin(); it != made.crend(); ++it) {
        auto* button = qobject_cast<QPushButton*>(*it);
        if (button && button->y() >= choice_row && (button->y() - choice_row) / choice_row == number)
            return button;
    }
    return nullptr;
}

void stage::handle_press(const std::function<void()>& handling)
{
    // Showing a widget on a window that is up makes the toolkit look for the
    // widget under the mouse, which asks the window system where the mouse is:
    // a round trip for every button. Shown with their layer, at the end of the
    // press, the buttons of a group cost one.
    const bool outer = !handling_press_;
    handling_press_ = true;
    struct end_of_press {
        stage* on;
        bool outer;
        ~end_of_press()
        {
            if (!outer)
                return;
            on->handling_press_ = false;
            if (on->choices_ && on->choices_->isHidden())
                on->choices_->show();
        }
    } end{this, outer};
    handling();
}

void stage::back(const back_form& form)
{
    // The surface is emptied even when the line names no picture.
    canvas_->clear();
    if (form.fault)
        return;
    bgimg_ = load_picture(decode_text(form.name));
    canvas_->place(bgimg_, background_centre);
}

void stage::put_char(const put_char_form& form)
{
    if (form.fault)
        return;
    const char* tag = form.slot == slot::left ? "left" : form.slot == slot::right ? "right" : "center";
    QImage& held = form.slot == slot::left ? lcharimg_ : form.slot == slot::right ? rcharimg_ : ccharimg_;
    const QPoint centre = form.slot == slot::left    ? left_centre
                          : form.slot == slot::right ? right_centre
                                                     : center_centre;
    canvas_->remove_tagged(QLatin1String(tag));
    held = load_picture(decode_text(form.name));
    canvas_->place(held, centre, QLatin1String(tag));
}

QString stage::choice_button_text(const QString& caption)
{
    // "&&" shows as "&" and marks no mnemonic. A button lays out LF as a
    // line break, but not every character that is one in a caption.
    QString text = caption;
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    for (QChar& c : text) {
        if (is_line_break(c.unicode()))
            c = QLatin1Char('\n');
    }
    return text;
}

QPushButton* stage::make_choice_button(const QString& caption, QPoint top_left,
                                       std::function<void()> pressed)
{
    // The buttons of a group lie on a layer of their own in front of the box
    // and the pictures. Its mask is where its buttons are, so that the mouse
    // reaches what lies behind it everywhere else, and finding the widget under
    // the mouse (as the toolkit does whenever a widget is shown) passes the
    // layer by at once: a button costs the same however many are up.
    if (!choices_)
        choices_ = new QWidget(root_.get());

    auto* button = new choice_button(choice_button_text(caption), choices_);
    const int width = choice_columns * button->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    button->setFixedSize(width, button->sizeHint().height());
    button->move(top_left);
    // Only Tab gives a button the focus. A press by any mouse button would
    // otherwise take it from the box, even one that picks nothing (a right
    // press, a left press dragged off), and the next Space would pick it.
    button->setFocusPolicy(Qt::TabFocus);

    const QRect place = button->geometry();
    const QRect near = place & QRect(0, 0, QWIDGETSIZE_MAX, exact_mask_depth);
    const QRect far = place & QRect(0, exact_mask_depth, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // QRegion::contains(QRect) tells whether the two overlap, not whether the
    // region holds the whole rectangle: a button that only partly lies over
    // earlier ones must grow the mask too.
    const bool grows = !(QRegion(near) - choice_area_).isEmpty()
        || (!far.isEmpty() && !far_choice_area_.contains(far));
    if (grows) {
        choice_area_ += near;
        far_choice_area_ |= far;
        const QRect bounds = choice_area_.boundingRect() | far_choice_area_;
        choices_->resize(bounds.right() + 1, bounds.bottom() + 1);
        choices_->setMask(choice_area_ + far_choice_area_);
    }
    put_in_front(button);
    if (pressed) {
        connect(button, &QPushButton::clicked, this,
                [this, pressed = std::move(pressed)] { handle_press(pressed); });
    }
    button->show();
    if (!handling_press_ && choices_->isHidden())
        choices_->show();
    return button;
}

void stage::put_in_front(QPushButton* button)
{
    // The toolkit draws overlapping siblings by a recursion one level deep
    // for each, which thousands of buttons in one row would take past the end
    // of the stack. A button that the ones made after it cover whole shows
    // nothing and takes no click: hidden, it costs the drawing nothing, so that
    // as many buttons overlap on view as the rows on screen hold. Buttons of a
    // column cover one another row by row, so what shows of the column is a
    // list of spans of rows, each the new button's or an older one's; a new
    // button takes the spans it lies over, in time that grows with how many
    // it takes, and an older one left with no span is hidden. (Buttons of
    // other columns are never taken for covered: they show no less.)
    const QRect place = button->geometry();
    std::map<int, shown_span>& spans = shown_spans_[{place.left(), place.width()}];
    const int top = place.top();
    const int bottom = place.bottom();
    auto it = spans.upper_bound(top);
    if (it != spans.begin() && std::prev(it)->second.bottom >= top)
        --it;
    while (it != spans.end() && it->first <= bottom) {
        const int span_top = it->first;
        const shown_span span = it->second;
        it = spans.erase(it);
        int& shown_in = spans_shown_[span.button];
        --shown_in;
        // The rows above and below the new button still show the older one.
        if (span_top < top) {
            spans.emplace(span_top, shown_span{top - 1, span.button});
            ++shown_in;
        }
        if (span.bottom > bottom) {
            spans.emplace(bottom + 1, shown_span{span.bottom, span.button});
            ++shown_in;
        }
        if (shown_in == 0) {
            span.button->hide();
            spans_shown_.erase(span.button);
        }
    }
    spans.emplace(top, shown_span{bottom, button});
    ++spans_shown_[button];
}

void stage::remove_choice_buttons()
{
    if (!choices_)
        return;
    // A button may be inside its own clicked(): the group goes at once from
    // view and is deleted once that handling has returned. Only the stage's
    // own connections go: the toolkit's accessibility cache listens for each
    // button's destroyed(), and without it a screen reader would keep the
    // interface of a deleted button and hand it to the next button made at
    // the same address.
    for (QObject* button : choices_->children())
        disconnect(button, nullptr, this, nullptr);
    choices_->hide();
    message_->setFocus();
    choices_->deleteLater();
    choices_ = nullptr;
    choice_area_ = QRegion();
    far_choice_area_ = QRect();
    shown_spans_.clear();
    spans_shown_.clear();
}

} // namespace velmora

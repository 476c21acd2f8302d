#include "stage/stage.h"

#include "stage/message_box.h"
#include "stage/picture_file.h"
#include "stage/picture_surface.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>

namespace velmora {

namespace {

constexpr int choice_columns = 20;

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
}

stage::~stage() = default;

void stage::show() { root_->show(); }

QWidget* stage::window() const { return root_.get(); }

message_box* stage::message() const { return message_; }

picture_surface* stage::canvas() const { return canvas_; }

void stage::show_text(const QString& text) { message_->set_text(text); }

void stage::advancing_on() { advancing_ = true; }

void stage::advancing_off() { advancing_ = false; }

void stage::on_message_pressed()
{
    if (advancing_)
        emit advance();
}

void stage::back(const back_form& form)
{
    canvas_->clear();
    if (form.fault)
        throw step_failure{form.fault->what};
    bgimg_ = load_picture(decode_text(form.name));
    canvas_->place(bgimg_, background_centre);
}

void stage::put_char(const put_char_form& form)
{
    if (form.fault)
        throw step_failure{form.fault->what};
    const char* tag = form.slot == slot::left ? "left" : form.slot == slot::right ? "right" : "center";
    QImage& held = form.slot == slot::left ? lcharimg_ : form.slot == slot::right ? rcharimg_ : ccharimg_;
    const QPoint centre = form.slot == slot::left    ? left_centre
                          : form.slot == slot::right ? right_centre
                                                     : center_centre;
    canvas_->remove_tagged(QLatin1String(tag));
    held = load_picture(decode_text(form.name));
    canvas_->place(held, centre, QLatin1String(tag));
}

QPushButton* stage::make_choice_button(const QString& caption, QPoint top_left)
{
    auto* button = new QPushButton(caption, root_.get());
    const int width = choice_columns * button->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    button->setFixedSize(width, button->sizeHint().height());
    button->move(top_left);
    button->raise();
    button->show();
    return button;
}

void stage::destroy_choice_button(QPushButton* button)
{
    // The button may be inside its own clicked(); it goes at once from view and
    // is deleted once that handling has returned.
    button->hide();
    button->disconnect();
    button->deleteLater();
}

} // namespace velmora

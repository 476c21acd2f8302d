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

void stage::back(const fields& line)
{
    canvas_->clear();
    if (!line.has(2))
        throw step_failure{QStringLiteral("\"#back\" needs a picture file name: #back NAME")};
    bgimg_ = load_picture(decode_text(line[2]));
    canvas_->place(bgimg_, background_centre);
}

void stage::put_char(const fields& line)
{
    if (!line.has(3)) {
        throw step_failure{
            QStringLiteral("\"#putChar\" needs a picture file name and a slot: #putChar NAME L|R|C")};
    }
    const std::string_view slot = line[3];
    const char* tag = slot == "L" ? "left" : slot == "R" ? "right" : "center";
    QImage& held = slot == "L" ? lcharimg_ : slot == "R" ? rcharimg_ : ccharimg_;
    const QPoint centre = slot == "L" ? left_centre : slot == "R" ? right_centre : center_centre;
    canvas_->remove_tagged(QLatin1String(tag));
    held = load_picture(decode_text(line[2]));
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

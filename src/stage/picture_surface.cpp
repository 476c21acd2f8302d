/*
 * Each change edits one list and schedules a repaint, which redraws the whole list in order of
 * placing.
 */
#include "stage/picture_surface.h"

#include <QPainter>

#include <algorithm>

namespace velmora {

picture_surface::picture_surface(QWidget* parent) : QWidget(parent)
{
    setFixedSize(width, height);
}

void picture_surface::place(const QImage& image, QPoint centre, const QString& tag)
{
    pictures_.push_back({image, centre, tag});
    update();
}

void picture_surface::remove_tagged(const QString& tag)
{
    // An empty tag matches nothing, so untagged pictures stay until clear().
    std::erase_if(pictures_, [&](const picture& p) { return !p.tag.isEmpty() && p.tag == tag; });
    update();
}

void picture_surface::clear()
{
    pictures_.clear();
    update();
}

void picture_surface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    for (const picture& p : pictures_) {
        // Halves round down: a 101 x 51 picture centred at (450, 230) starts at (400, 205).
        const QPoint top_left = p.centre - QPoint(p.image.width() / 2, p.image.height() / 2);
        painter.drawImage(top_left, p.image);
    }
}

} // namespace velmora

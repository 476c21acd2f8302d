#pragma once

#include <QByteArray>
#include <QImage>

#include <vector>

// Writes pictures in the formats the player reads, for the demo, the test
// fixtures and the fuzzing corpus. The toolkit has no GIF writer, so GIF is
// written here: one palette of at most 255 colours (more are reduced to a
// colour cube), fully transparent pixels as the transparent colour.
namespace picture_writer {

QByteArray png(const QImage& image);
QByteArray gif(const QImage& image);
// An animated GIF, one frame per image, all of the first image's size.
QByteArray gif(const std::vector<QImage>& frames);
// P6, or P3 when `plain`.
QByteArray ppm(const QImage& image, bool plain = false);
// P5, or P2 when `plain`; from the grey value of each pixel.
QByteArray pgm(const QImage& image, bool plain = false);

bool save(const QByteArray& bytes, const QString& path);

} // namespace picture_writer

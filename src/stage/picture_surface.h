#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <vector>

namespace velmora {

// The picture surface: pictures drawn at their own size, each centred at a
// point, later ones in front. A picture may carry a tag by which it is removed.
class picture_surface : public QWidget {
    Q_OBJECT

public:
    struct picture {
        QImage image;
        QPoint centre;
        QString tag;
    };

    static constexpr int width = 900;
    static constexpr int height = 460;

    explicit picture_surface(QWidget* parent = nullptr);

    void place(const QImage& image, QPoint centre, const QString& tag = QString());
    void remove_tagged(const QString& tag);
    void clear();
    const std::vector<picture>& pictures() const { return pictures_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<picture> pictures_;
};

} // namespace velmora

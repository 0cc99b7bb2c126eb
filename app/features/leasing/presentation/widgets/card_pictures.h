#pragma once

#include "core/kit/kit_image_source.h"

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

namespace lease {

// The tenants' pictures of drawn cards. A picture is read and decoded on the kit image loader's
// workers and kept in its cache; `picture` answers at once with what is ready, asks for the rest and
// repaints the asking view's viewport once it comes. A picture that failed is not asked for again.
class CardPictures final : public QObject {
    Q_OBJECT
public:
    static constexpr int decodeWidth = 256;

    explicit CardPictures(QObject *parent = nullptr) : QObject(parent) { }
    // The decoded picture at `address` (trimmed; none when blank), or none while it comes or failed.
    std::optional<QPixmap> picture(const std::optional<QString> &address, const QWidget *view) const;
    // Whether the picture at `address` was asked for and could not be shown.
    bool failed(const QString &address) const { return m_failed.contains(address.trimmed()); }

private:
    mutable QHash<QString, std::optional<core::KitImageSource>> m_sources;
    mutable QHash<QString, QList<QPointer<QWidget>>> m_waiting;
    mutable QSet<QString> m_failed;
};

// Draws `picture` over `box` as the box's cover, cut to `shape`.
void drawCardPicture(QPainter &painter, const QPainterPath &shape, const QRectF &box, const QPixmap &picture);

} // namespace lease

/*
 * Finds a card's picture in the loader's cache or starts a load, and paints pictures cropped to a
 * shape. An address goes from its source to the cache and then to a waiting list, which the
 * finished load empties by repainting each surface; the next paint asks again and finds the
 * picture. Failed addresses are remembered and answered with none.
 */
#include "features/leasing/presentation/widgets/card_pictures.h"

#include "core/kit/kit_image_loader.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPainterPath>

namespace lease {

std::optional<QPixmap> CardPictures::picture(const std::optional<QString> &address, const QWidget *view) const
{
    const QString key = address.value_or(QString()).trimmed();
    if (key.isEmpty() || m_failed.contains(key))
        return std::nullopt;
    auto found = m_sources.constFind(key);
    // The kind of a path is decided once: a relative one costs a look at the disk.
    if (found == m_sources.constEnd())
        found = m_sources.insert(key, core::craftedThumbnailImageProvider(key));
    if (!*found) {
        // An address without a usable source counts as failed, so later paints stop at the check
        // above.
        m_failed.insert(key);
        return std::nullopt;
    }
    core::KitImageLoader &loader = core::KitImageLoader::instance();
    if (std::optional<QPixmap> ready = loader.cached(**found, decodeWidth))
        return ready;
    const auto *area = qobject_cast<const QAbstractScrollArea *>(view);
    // A scroll area's content is painted on its viewport, so that is the widget to update.
    QWidget *surface = area ? area->viewport() : const_cast<QWidget *>(view);
    auto &waiting = m_waiting[key];
    // Surfaces already waiting mean a load is under way; another one joins the list without a
    // second load.
    const bool asked = !waiting.isEmpty();
    if (surface && !waiting.contains(surface))
        waiting.append(surface);
    if (asked)
        return std::nullopt;
    auto *self = const_cast<CardPictures *>(this);
    loader.load(**found, decodeWidth, self, [self, key](const core::KitImageResult &result) {
        if (!result.ok())
            self->m_failed.insert(key);
        // Taking the entry out lets a later request load again if the cache has dropped the
        // picture. Widgets deleted meanwhile are skipped.
        for (const QPointer<QWidget> &widget : self->m_waiting.take(key))
            if (widget)
                widget->update();
    });
    return std::nullopt;
}

void drawCardPicture(QPainter &painter, const QPainterPath &shape, const QRectF &box, const QPixmap &picture)
{
    if (picture.isNull())
        return;
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    // A picture of 400 by 200 over a box of 100 by 100 becomes 200 by 100, centred, with 50 cut
    // off on each side.
    const QSizeF scaled = QSizeF(picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
        scaled.width(), scaled.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, picture, QRectF(picture.rect()));
    painter.restore();
}

} // namespace lease

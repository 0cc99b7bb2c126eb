#include "core/kit/measured_label.h"

#include <QHash>
#include <QTextDocument>

#include <optional>

namespace core {

namespace {

// Everything QLabel's measures of a plain text depend on.
struct MeasureKey {
    QString text;
    QFont font;
    int dpi = 0;
    int flags = 0; // alignment with the word wrap, and whether a buddy shows the text's mnemonic
    QMargins margins;
    int margin = 0;
    int indent = 0;
    int frameWidth = 0;
    QSize minimum;
    int maximumWidth = 0;
    bool operator==(const MeasureKey &) const = default;
};

size_t qHash(const MeasureKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.dpi, key.flags, key.margins.left(), key.margins.top(),
        key.margins.right(), key.margins.bottom(), key.margin, key.indent, key.frameWidth,
        key.minimum.width(), key.minimum.height(), key.maximumWidth);
}

struct LabelMeasures {
    std::optional<QSize> hint;
    std::optional<QSize> minimum;
    // A word-wrapped text is on one line from this width on, at this height; -1 until measured,
    // max when the label's indent or frame leaves it to QLabel.
    int oneLineWidth = -1;
    int oneLineHeight = 0;
    QHash<int, int> heights;
};

// The measures of the label as it stands, shared by every label measured alike (emptied when it
// grows past what a few screens hold; never destroyed, so no font is freed after the application);
// none when the label is not of plain text.
LabelMeasures *measuresOf(const QLabel &label)
{
    static auto *cache = new QHash<MeasureKey, LabelMeasures>;
    const QString shown = label.text();
    const bool plain = label.textFormat() == Qt::PlainText
        || (label.textFormat() == Qt::AutoText && !Qt::mightBeRichText(shown));
    const bool selectable
        = label.textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (shown.isEmpty() || !plain || selectable)
        return nullptr;
    MeasureKey key {.text = shown,
        .font = label.font(),
        .dpi = label.logicalDpiY(),
        .flags = int(label.alignment()) | (label.wordWrap() ? 1 << 20 : 0) | (label.buddy() ? 1 << 21 : 0),
        .margins = label.contentsMargins(),
        .margin = label.margin(),
        .indent = label.indent(),
        .frameWidth = label.frameWidth(),
        .minimum = label.minimumSize(),
        .maximumWidth = label.maximumWidth()};
    if (const auto found = cache->find(key); found != cache->end())
        return &*found;
    if (cache->size() >= 4096)
        cache->clear();
    return &*cache->insert(std::move(key), {});
}

} // namespace

MeasuredLabel::MeasuredLabel(const QString &text, QWidget *parent) : QLabel(text, parent) { }

QSize MeasuredLabel::sizeHint() const
{
    // As QLabel does: the style may give the label its font.
    ensurePolished();
    LabelMeasures *m = measuresOf(*this);
    if (!m)
        return QLabel::sizeHint();
    if (!m->hint)
        m->hint = QLabel::sizeHint();
    return *m->hint;
}

QSize MeasuredLabel::minimumSizeHint() const
{
    ensurePolished();
    LabelMeasures *m = measuresOf(*this);
    if (!m)
        return QLabel::minimumSizeHint();
    if (!m->minimum)
        m->minimum = QLabel::minimumSizeHint();
    return *m->minimum;
}

int MeasuredLabel::heightForWidth(int width) const
{
    LabelMeasures *m = measuresOf(*this);
    if (!m)
        return QLabel::heightForWidth(width);
    if (wordWrap() && m->oneLineWidth < 0) {
        if (indent() > 0 || frameWidth() > 0)
            m->oneLineWidth = QWIDGETSIZE_MAX;
        else {
            // A pixel either side for glyphs reaching past their advance.
            const QMargins margins = contentsMargins();
            m->oneLineWidth = fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right()
                + 2 * margin() + 2;
            m->oneLineHeight = QLabel::heightForWidth(QWIDGETSIZE_MAX);
        }
    }
    if (wordWrap() && width >= m->oneLineWidth && m->oneLineWidth < QWIDGETSIZE_MAX)
        return m->oneLineHeight;
    if (const auto known = m->heights.constFind(width); known != m->heights.cend())
        return *known;
    const int height = QLabel::heightForWidth(width);
    m->heights.insert(width, height);
    return height;
}

} // namespace core

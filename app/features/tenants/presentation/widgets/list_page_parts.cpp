/*
 * Pieces that list pages put together: counter tiles, a debounced search field and a back button.
 * The search functions work as a pair, since clearListSearch blocks the very signal that
 * debounceListSearch listens to.
 */
#include "features/tenants/presentation/widgets/list_page_parts.h"

#include "core/kit/kit_theme.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace lease {

LeaseMetrics *replaceListCounters(QVBoxLayout *layout, const QList<LeaseMetricData> &tiles, QWidget *host)
{
    // takeAt only detaches an item, so the widget and its item are deleted separately; an item
    // without a widget gives null, which delete accepts.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto *metrics = new LeaseMetrics(tiles, host);
    layout->addWidget(metrics);
    return metrics;
}

QTimer *debounceListSearch(QLineEdit *search, int milliseconds, std::function<void()> send,
    std::function<void()> typed, QObject *owner)
{
    auto *timer = new QTimer(owner);
    timer->setSingleShot(true);
    timer->setInterval(milliseconds);
    QObject::connect(timer, &QTimer::timeout, owner, std::move(send));
    QObject::connect(search, &QLineEdit::textChanged, owner, [timer, typed = std::move(typed)] {
        // Starting a running timer begins its interval anew, so a burst of typing ends in one
        // timeout.
        timer->start();
        typed();
    });
    return timer;
}

void clearListSearch(QWidget *page, QLineEdit *search)
{
    if (QWidget *focused = page->focusWidget())
        focused->clearFocus();
    // Without the blocker, textChanged would call `typed` and start the pause for an emptied
    // field.
    const QSignalBlocker quiet(search);
    search->clear();
}

QPushButton *pageBackButton(const QString &name, QWidget *parent)
{
    constexpr char32_t arrowBack = 0xe5c4;
    auto *button = new QPushButton(QString::fromUcs4(&arrowBack, 1), parent);
    // Its own sheet: a page's sheet would give it the text's size.
    button->setStyleSheet(
        QStringLiteral("QPushButton { font-family: \"%1\"; font-size: 24px; }").arg(core::KitIcon::family()));
    button->setFlat(true);
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    // Shared with later renaming, so the accessible name and tooltip stay equal.
    nameBackButton(button, name);
    return button;
}

void nameBackButton(QPushButton *button, const QString &name)
{
    button->setAccessibleName(name);
    button->setToolTip(name);
}

} // namespace lease

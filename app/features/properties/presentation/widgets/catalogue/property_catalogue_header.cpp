/*
 * Shows the search bar with the path to the open level beneath it, and folds that path away while
 * a search or the unresolved-expenses filter is on. The wrapper listens to the filter state, turns
 * a change into an animated fraction, m_open, and reports a height scaled by it, while the row of
 * steps inside keeps its full height and is clipped. foldChanged tells the header to drop the gap
 * above the path as soon as a fold begins.
 */
#include "features/properties/presentation/widgets/catalogue/property_catalogue_header.h"

#include "core/kit/kit_theme.h"
#include "features/properties/presentation/widgets/catalogue/property_catalogue_search_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace catalogue {

namespace {
constexpr int sideSpace = 4;
} // namespace

PropertyCatalogueBreadcrumbWrapper::PropertyCatalogueBreadcrumbWrapper(
    PropertyFilterCubit &filters, std::function<void(int)> onTap, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("catalogueBreadcrumbWrapper"));
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("catalogueBreadcrumbs"));
    m_crumbs = new QHBoxLayout(m_bar);
    m_crumbs->setContentsMargins(0, 0, 0, 0);
    m_crumbs->setSpacing(2);
    // A fixed height policy makes the layout follow sizeHint() exactly, which is what lets m_open
    // drive the fold.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The path is not in a layout of the wrapper: its changes of size are followed here.
    m_bar->installEventFilter(this);
    m_fold = new QVariantAnimation(this);
    m_fold->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_fold, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_open = value.toDouble();
        updateGeometry();
    });
    connect(m_fold, &QVariantAnimation::finished, this, [this] {
        // Folded, the path takes no focus and is not announced.
        m_bar->setVisible(!m_folded);
        updateGeometry();
    });
    // Taken up at once, so that a filter already on counts from the start; the wrapper is not
    // visible yet, so this jumps without animation.
    follow(filters.state());
    connect(
        &filters, &core::ControllerBase::stateChanged, this, [this, &filters] { follow(filters.state()); });
}

void PropertyCatalogueBreadcrumbWrapper::follow(const PropertyFilterState &state)
{
    const bool folded = state.isSearching || state.showOnlyUnresolvedExpenses;
    if (folded == m_folded)
        return;
    m_folded = folded;
    const int duration = core::KitTheme::instance().duration(foldMs);
    // stop() emits no finished signal, so each branch below sets the visibility of the path
    // itself.
    m_fold->stop();
    if (duration == 0 || !isVisible()) {
        m_open = folded ? 0 : 1;
        m_bar->setVisible(!folded);
        updateGeometry();
    } else {
        m_bar->setVisible(true);
        m_fold->setDuration(duration);
        // Starts from the present fraction, so that a fold reversed at 0.4 opens from 0.4 without
        // a jump.
        m_fold->setStartValue(m_open);
        m_fold->setEndValue(folded ? 0.0 : 1.0);
        m_fold->start();
    }
    emit foldChanged(folded);
}

QSize PropertyCatalogueBreadcrumbWrapper::sizeHint() const
{
    const QSize full = m_bar->sizeHint();
    // Adding 0.5 rounds to the nearest pixel: a path 30 high at m_open 0.25 gives 7.5 + 0.5, so 8.
    return {full.width() + 2 * sideSpace, int(full.height() * m_open + 0.5)};
}

bool PropertyCatalogueBreadcrumbWrapper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_bar && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        placeBar();
    }
    return QWidget::eventFilter(watched, event);
}

void PropertyCatalogueBreadcrumbWrapper::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBar();
}

void PropertyCatalogueBreadcrumbWrapper::placeBar()
{
    // The path keeps its height while the wrapper folds over it from the bottom.
    m_bar->setGeometry(sideSpace, 0, std::max(0, width() - 2 * sideSpace), m_bar->sizeHint().height());
}

QSize PropertyCatalogueBreadcrumbWrapper::minimumSizeHint() const
{
    // No minimum width, so a long path does not keep the window from being narrowed; the height
    // still follows the fold.
    return {0, sizeHint().height()};
}

void PropertyCatalogueBreadcrumbWrapper::setPath(const QStringList &labels)
{
    // takeAt() gives null once the layout is empty. Deleting an item leaves its widget alive, so
    // widgets are disposed of apart; the closing stretch has none.
    while (QLayoutItem *item = m_crumbs->takeAt(0)) {
        // The step clicked may be the one asking: it goes once its click is over.
        if (QWidget *crumb = item->widget()) {
            crumb->hide();
            // The old step lives on until the event loop deletes it, so it gives up its name to
            // the new step with the same index.
            crumb->setObjectName(QString());
            crumb->setAccessibleName(QString());
            crumb->deleteLater();
        }
        delete item;
    }
    for (qsizetype depth = 0; depth < labels.size(); ++depth) {
        if (depth > 0) {
            auto *separator = new QLabel(QStringLiteral("›"), m_bar);
            separator->setAccessibleName(QString());
            separator->show();
            m_crumbs->addWidget(separator);
        }
        auto *crumb = new QPushButton(labels[depth], m_bar);
        crumb->setObjectName(QStringLiteral("catalogueCrumb%1").arg(depth));
        crumb->setFlat(true);
        crumb->setAccessibleName(labels[depth]);
        // With three labels, steps 0 and 1 can be clicked and step 2, the level shown, cannot.
        crumb->setEnabled(depth + 1 < labels.size());
        connect(crumb, &QPushButton::clicked, this, [this, depth] {
            if (m_onTap)
                m_onTap(int(depth));
        });
        // Shown now, so that the path is measured with its steps.
        crumb->show();
        m_crumbs->addWidget(crumb);
    }
    m_crumbs->addStretch();
    updateGeometry();
    placeBar();
}

void PropertyCatalogueBreadcrumbWrapper::setBarAccessibleName(const QString &name)
{
    m_bar->setAccessibleName(name);
}

PropertyCatalogueHeader::PropertyCatalogueHeader(
    PropertyCatalogueSearchBar *searchBar, PropertyCatalogueBreadcrumbWrapper *breadcrumbs, QWidget *parent)
    : QWidget(parent), m_searchBar(searchBar), m_breadcrumbs(breadcrumbs), m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("catalogueHeader"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_searchBar->setParent(this);
    // Centred, at most 1,400 wide.
    m_searchBar->setMaximumWidth(1400);
    m_searchBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *centred = new QHBoxLayout;
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addStretch(0);
    // Only the search bar has a stretch factor, so it takes the full width up to its maximum; a
    // header 1,600 wide leaves 100 on either side.
    centred->addWidget(m_searchBar, 1);
    centred->addStretch(0);
    m_column->addLayout(centred);
    m_breadcrumbs->setParent(this);
    m_column->addWidget(m_breadcrumbs);
    // The bar inside the wrapper follows the wrapper's (animated) height from its top.
    connect(m_breadcrumbs, &PropertyCatalogueBreadcrumbWrapper::foldChanged, this, [this] { place(); });
    // The wrapper may have folded in its own constructor, before the connection above existed, so
    // the gap is set once here.
    place();
}

bool PropertyCatalogueHeader::isSearchingOrFiltering() const
{
    return m_breadcrumbs->isFolded();
}

void PropertyCatalogueHeader::place()
{
    // 8 above the path and 8 below it; nothing above while it is folded away.
    m_column->setSpacing(isSearchingOrFiltering() ? 0 : 8);
    m_column->setContentsMargins(0, 0, 0, 8);
}

} // namespace catalogue

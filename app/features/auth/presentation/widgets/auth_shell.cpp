/*
 * Lays out the frame shared by the account pages: a top bar of fixed height over a scroll area,
 * whose content is one column of limited width with artwork, headline, children and footer. The
 * constructor builds all of it once from the options. What depends on the window's size or
 * history, the back button and the corner controls, is worked out again on each resize and show.
 * The background is painted by the shell alone, so the scroll area and its content must stay
 * unfilled.
 */
#include "features/auth/presentation/widgets/auth_shell.h"

#include "core/kit/app_back_button.h"
#include "core/kit/kit_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace auth {

namespace {

// The artwork in a box 100 to 160 high; the artwork itself takes its share of that height.
class ArtworkBox final : public QWidget {
public:
    ArtworkBox(QWidget *artwork, double factor, QWidget *parent)
        : QWidget(parent), m_artwork(artwork), m_factor(factor)
    {
        // Makes the box the artwork's owner, so the artwork is deleted with the page.
        artwork->setParent(this);
        // The hint asks for 160, and the explicit minimum lets a low window squeeze the box to 100
        // before the page has to scroll.
        setMinimumHeight(100);
        setMaximumHeight(160);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {200, 160}; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // At a height of 160 and a factor of 0.75 the artwork is 120 high and starts at 20. A
        // factor above 1 is cut to the box's own height.
        const int h = std::min(height(), int(std::lround(height() * m_factor)));
        const int w = width();
        m_artwork->setGeometry(0, (height() - h) / 2, w, h);
    }

private:
    QWidget *m_artwork;
    double m_factor;
};

QLabel *headlineLabel(const QString &text, const TextStyle &style, QRgb color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, core::qc(color));
    label->setPalette(pal);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

} // namespace

// The members are initialised in the order the header declares them, and m_back needs m_topBar as
// its parent, so m_topBar must stay declared before it. m_column starts without a parent and gets
// one when its layout joins the scrolled widget.
AuthShell::AuthShell(const AuthShellOptions &options, const Theme &theme, AuthShellHost host, QWidget *parent)
    : QWidget(parent), m_options(options),
      m_background(options.backgroundColor.value_or(theme.scheme.surface)), m_host(std::move(host)),
      m_scroll(new QScrollArea(this)), m_column(new QWidget), m_topBar(new QWidget(this)),
      m_back(new core::AppBackButton({}, {}, m_topBar))
{
    setObjectName(QStringLiteral("authShell"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_topBar->setObjectName(QStringLiteral("authTopBar"));
    m_topBar->setFixedHeight(topBarHeight);
    auto *bar = new QHBoxLayout(m_topBar);
    bar->setContentsMargins(16, 8, 16, 8);
    m_back->setObjectName(QStringLiteral("authBackButton"));
    // Asks canPop again at the press, since the history may have changed after the button was last
    // shown or hidden.
    m_back->setOnPressed([this] {
        if (m_host.canPop && m_host.canPop() && m_host.pop)
            m_host.pop();
    });
    bar->addWidget(m_back);
    bar->addStretch();
    outer->addWidget(m_topBar);

    m_scroll->setObjectName(QStringLiteral("authScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll, 1);

    auto *fill = new QWidget;
    fill->setAutoFillBackground(false);
    auto *fillColumn = new QVBoxLayout(fill);
    fillColumn->setContentsMargins(0, 0, 0, 0);
    fillColumn->setSpacing(0);

    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(16, 16, 16, 8);
    column->setSpacing(0);
    const int section = int(std::lround(options.sectionSpacing));
    if (options.artwork) {
        column->addWidget(new ArtworkBox(options.artwork, options.artworkHeightFactor, m_column));
        column->addSpacing(section);
    }
    auto *headline = new QWidget(m_column);
    auto *headlineColumn = new QVBoxLayout(headline);
    headlineColumn->setContentsMargins(0, 0, 0, 0);
    headlineColumn->setSpacing(2);
    m_title = headlineLabel(
        options.title, theme.text.headlineSmall.withWeight(700), theme.scheme.onSurface, headline);
    m_title->setObjectName(QStringLiteral("authTitle"));
    headlineColumn->addWidget(m_title);
    // Without a subtitle no label is made, and subtitleLabel() returns null.
    if (!options.subtitle.isEmpty()) {
        m_subtitle
            = headlineLabel(options.subtitle, theme.text.bodyMedium, theme.scheme.onSurfaceVariant, headline);
        m_subtitle->setObjectName(QStringLiteral("authSubtitle"));
        headlineColumn->addWidget(m_subtitle);
    }
    column->addWidget(headline);
    column->addSpacing(section);
    // The gap goes between children only: three children get two gaps. Adding a child to the
    // layout also makes it a child of m_column.
    for (qsizetype i = 0; i < options.children.size(); ++i) {
        if (i > 0)
            column->addSpacing(int(std::lround(options.childSpacing)));
        column->addWidget(options.children[i]);
    }
    if (!options.footer.isEmpty()) {
        column->addSpacing(section);
        for (qsizetype i = 0; i < options.footer.size(); ++i) {
            if (i > 0)
                column->addSpacing(4);
            column->addWidget(options.footer[i]);
        }
    }

    // Centred and at most maxContentWidth wide.
    auto *centre = new QHBoxLayout;
    centre->setContentsMargins(0, 0, 0, 0);
    // The column takes all the width up to its maximum, and only what is left goes to the two
    // sides: a viewport of 1000 with a maximum of 600 leaves 200 on each.
    centre->addStretch(0);
    m_column->setMaximumWidth(int(std::lround(options.maxContentWidth)));
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addWidget(m_column, 1);
    centre->addStretch(0);
    // Top puts the stretch below the column, bottom puts it above, and the middle gets both. An
    // alignment without a vertical part also ends up in the middle.
    const Qt::Alignment vertical = options.contentAlignment & Qt::AlignVertical_Mask;
    if (vertical != Qt::AlignTop)
        fillColumn->addStretch(1);
    fillColumn->addLayout(centre);
    if (vertical != Qt::AlignBottom)
        fillColumn->addStretch(1);
    // QScrollArea turns on the background fill of the widget it is given, so the fill has to be
    // switched off after this call, whatever was set before.
    m_scroll->setWidget(fill);
    // The page's own colour shows through the whole column.
    fill->setAutoFillBackground(false);

    // Stands outside the layout, so placeOverlay has to position it. It is read from m_host
    // because host was already moved from.
    if (m_host.preferenceControls) {
        m_overlay = m_host.preferenceControls;
        m_overlay->setParent(this);
        m_overlay->raise();
    }
    applyBackButton();
}

// A width of 599 can show the button and 600 cannot. A missing canPop counts as nothing to go back
// to.
bool AuthShell::backButtonShown() const
{
    return m_options.showBackButton && m_host.canPop && m_host.canPop() && width() < narrowBelow;
}

// Hides only the button; the bar keeps its height, so the page below does not jump when the window
// crosses the limit.
void AuthShell::applyBackButton()
{
    m_back->setVisible(backButtonShown());
}

void AuthShell::placeOverlay()
{
    if (!m_overlay)
        return;
    const QSize hint = m_overlay->sizeHint();
    // Keeps 8 pixels from the top and right edges: a shell 800 wide with controls 120 wide places
    // them at 672.
    m_overlay->setGeometry(width() - hint.width() - 8, 8, hint.width(), hint.height());
    m_overlay->raise();
}

void AuthShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyBackButton();
    placeOverlay();
}

void AuthShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyBackButton();
    placeOverlay();
    if (m_options.scrollToBottomOnShow)
        tryScrollToBottom(3);
}

void AuthShell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), core::qc(m_background));
}

void AuthShell::scrollToBottom()
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// Each try waits one turn of the event loop, as the scroll range is known only after the layout
// has run. Starting from 3 there are three tries at most; a page that fits has no range and stays
// where it is.
void AuthShell::tryScrollToBottom(int triesLeft)
{
    QPointer<AuthShell> self(this);
    QTimer::singleShot(0, this, [self, triesLeft] {
        if (!self)
            return;
        QScrollBar *bar = self->m_scroll->verticalScrollBar();
        if (bar->maximum() > 0)
            bar->setValue(bar->maximum());
        else if (triesLeft > 1)
            self->tryScrollToBottom(triesLeft - 1);
    });
}

} // namespace auth

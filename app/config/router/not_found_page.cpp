/*
 * Builds a centred title, message and button once, in the constructor, and leaves their texts,
 * font and colours to render(). That pass runs at construction and again when the theme or the
 * texts change, so it only overwrites and adds no widgets. The location is kept so that each pass
 * can name its path anew.
 */
#include "config/router/not_found_page.h"

#include "config/router/page_context.h"
#include "config/router/route_state.h"
#include "core/kit/kit_theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace routing {

NotFoundPage::NotFoundPage(const QString &location, const PageContext &context, QWidget *parent)
    : QWidget(parent), m_location(location), m_context(context)
{
    setObjectName(QStringLiteral("routeNotFoundPage"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(12);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("routeNotFoundTitle"));
    m_title->setWordWrap(true);
    m_title->setAlignment(Qt::AlignCenter);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("routeNotFoundMessage"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    // The message contains the path as it was requested; plain text keeps markup in it from being
    // rendered.
    m_message->setTextFormat(Qt::PlainText);
    m_home = new QPushButton(this);
    m_home->setObjectName(QStringLiteral("routeNotFoundHome"));
    layout->addStretch();
    layout->addWidget(m_title);
    layout->addWidget(m_message);
    layout->addSpacing(12);
    layout->addWidget(m_home, 0, Qt::AlignCenter);
    // At the start itself there is nowhere to lead.
    m_home->setVisible(RouteState::parse(location).path != QStringLiteral("/home"));
    layout->addStretch();
    connect(m_home, &QPushButton::clicked, this, [this] { m_context.go(QStringLiteral("/home")); });
    // Has to follow the creation of the labels and the button: it calls render() at once, which
    // uses them.
    context.onAppearanceChanged(this, [this] { render(); });
}

void NotFoundPage::render()
{
    const PageContext &context = m_context;
    const Theme &theme = context.theme();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, core::qc(theme.scheme.surface));
    palette.setColor(QPalette::WindowText, core::qc(theme.scheme.onSurface));
    setPalette(palette);
    // Scaled from the page's own font, not the title's, so repeated passes don't add up: 10 pt
    // gives 14 pt every time.
    QFont heading = font();
    heading.setPointSizeF(heading.pointSizeF() * 1.4);
    heading.setBold(true);
    m_title->setFont(heading);
    m_title->setText(context.text(QStringLiteral("routeNotFoundTitle")));
    // The query is left out: for "/x?tab=2" the message names "/x".
    m_message->setText(
        context.text(QStringLiteral("routeNotFoundMessage"), {RouteState::parse(m_location).path}));
    m_home->setText(context.text(QStringLiteral("routeNotFoundAction")));
    m_home->setAccessibleName(m_home->text());
}

} // namespace routing

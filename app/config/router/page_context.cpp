/*
 * Holds the look and language that a window's pages share and gives the pages a light handle to
 * them. The environment turns changes of theme, language and calendar into themeChanged and
 * textsChanged, to which onAppearanceChanged ties a page's redraw. Reads take another path:
 * keepCurrent ties them to the environment's PageChanges. Navigation goes straight to the router.
 */
#include "config/router/page_context.h"

#include "config/router/router.h"
#include "core/calendar_setting.h"

namespace routing {

PageEnvironment::PageEnvironment(LocaleSettings &locales, Theme theme, QObject *parent)
    : QObject(parent), m_locales(locales), m_theme(std::move(theme))
{
    connect(&locales, &LocaleSettings::translationsChanged, this, &PageEnvironment::textsChanged);
    // A language change takes both paths: textsChanged redraws, and this one makes pages that
    // depend on the language read again.
    connect(&locales, &LocaleSettings::translationsChanged, this,
        [this] { m_changes.settingsChanged({PageSetting::language}); });
    // Dates are texts too: a switch of calendar redraws them.
    connect(&core::CalendarSetting::instance(), &core::CalendarSetting::changed, this,
        &PageEnvironment::textsChanged);
}

void PageEnvironment::setTheme(const Theme &theme)
{
    if (theme == m_theme)
        return;
    // Stored before the signal, because handlers ask for theme() while it is emitted.
    m_theme = theme;
    emit themeChanged();
}

void PageEnvironment::showToast(
    QWidget *from, const QString &message, const core::ToastOptions &options) const
{
    if (m_toasts)
        m_toasts(from, message, options);
    else
        core::CraftedToast::show(from, message, options);
}

QString PageContext::text(const QString &key, const QStringList &args) const
{
    return SlangUtils::lookup(translations(), key, args);
}

void PageContext::go(const QString &location, const QVariant &extra) const
{
    m_router->go(location, extra);
}

void PageContext::push(const QString &location, const QVariant &extra) const
{
    m_router->push(location, extra);
}

bool PageContext::pop() const
{
    return m_router->pop();
}

void PageContext::showToast(QWidget *from, const QString &message, const core::ToastOptions &options) const
{
    m_environment->showToast(from, message, options);
}

void PageContext::onAppearanceChanged(QWidget *page, std::function<void()> apply) const
{
    apply();
    // The page is the context object, so both connections end with it.
    QObject::connect(m_environment, &PageEnvironment::themeChanged, page, apply);
    QObject::connect(m_environment, &PageEnvironment::textsChanged, page, apply);
}

PageReads &PageContext::keepCurrent(QWidget *page, PageDependencies dependencies, PageReads::Read read) const
{
    // The page becomes the QObject parent and deletes the object, so the reference holds as long
    // as the page lives.
    return *new PageReads(page, m_environment->changes(), std::move(dependencies), std::move(read));
}

} // namespace routing

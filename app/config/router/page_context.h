#pragma once

// What every page is given besides its controllers: the theme, the texts, navigation and the toasts.
//
// A page is constructed as `MyPage(MyController &controller, const PageContext &context, QWidget
// *parent)`. It draws from context.theme(), shows context.text("someKey") (never a literal), moves on
// with context.go/push/pop, and reports with context.showToast. It re-applies its look in
// context.onAppearanceChanged(this, ...), renders its controller through subscribe()
// (page_subscription.h) and declares what its reads depend on with context.keepCurrent(this, ...)
// (page_reads.h). It reads no registry, no global theme and no singleton.

#include "config/router/page_reads.h"
#include "config/theme/app_theme.h"
#include "core/kit/crafted_toast.h"
#include "i18n/translations.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace routing {

class Router;

// The appearance every page of one window shares, kept current by the application root.
class PageEnvironment : public QObject {
    Q_OBJECT
public:
    // Shows a toast over the window of `from`.
    using ToastSink
        = std::function<void(QWidget *from, const QString &message, const core::ToastOptions &options)>;

    explicit PageEnvironment(LocaleSettings &locales, Theme theme, QObject *parent = nullptr);

    const Theme &theme() const { return m_theme; }
    void setTheme(const Theme &theme);
    const Translations &translations() const { return m_locales.current(); }
    void setToastSink(ToastSink sink) { m_toasts = std::move(sink); }
    // Whether the user asked for less motion (animations then jump to their end).
    bool reducedMotion() const { return m_reducedMotion && m_reducedMotion(); }
    void setReducedMotionSource(std::function<bool()> source) { m_reducedMotion = std::move(source); }
    void showToast(QWidget *from, const QString &message, const core::ToastOptions &options) const;
    // The changes this window's pages follow (see page_reads.h).
    PageChanges &changes() { return m_changes; }

signals:
    void themeChanged();
    void textsChanged();

private:
    LocaleSettings &m_locales;
    Theme m_theme;
    PageChanges m_changes;
    ToastSink m_toasts;
    std::function<bool()> m_reducedMotion;
};

class PageContext {
public:
    PageContext(PageEnvironment &environment, Router &router) : m_environment(&environment), m_router(&router)
    {
    }

    const Theme &theme() const { return m_environment->theme(); }
    const Translations &translations() const { return m_environment->translations(); }
    AppLocale locale() const { return translations().locale(); }
    bool reducedMotion() const { return m_environment->reducedMotion(); }
    // The key's text in the language in effect, "{0}"… filled from args.
    QString text(const QString &key, const QStringList &args = {}) const;

    // Replaces the current location (and its stack) with the location.
    void go(const QString &location, const QVariant &extra = {}) const;
    // Puts the location's page on top of the current one.
    void push(const QString &location, const QVariant &extra = {}) const;
    // Takes the top page away; false when there is none below it.
    bool pop() const;
    Router &router() const { return *m_router; }

    void showToast(QWidget *from, const QString &message, const core::ToastOptions &options = {}) const;

    // Calls apply now and after every change of theme or language, while `page` lives.
    void onAppearanceChanged(QWidget *page, std::function<void()> apply) const;
    // Declares what the page's reads depend on; `read` runs on each change of them while the page is
    // shown, and once on its showing after changes made while it was hidden (page_reads.h).
    PageReads &keepCurrent(QWidget *page, PageDependencies dependencies, PageReads::Read read) const;

    PageEnvironment &environment() const { return *m_environment; }

private:
    PageEnvironment *m_environment;
    Router *m_router;
};

} // namespace routing

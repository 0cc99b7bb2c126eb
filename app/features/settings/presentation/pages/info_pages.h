#pragma once

#include "config/router/page_context.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;

namespace settings {

// The maker's addresses the about dialog and the help page link to.
struct SupportContacts {
    struct Social {
        QString platform;
        char32_t icon;
        QRgb accent;
        QString descriptionKey;
        QUrl page;
    };
    // Shown as "Support Line" and its place in the list.
    struct Phone {
        QString number;
    };
    QUrl website;
    QUrl chatBot;
    QList<Social> socials;
    QList<Phone> phones;

    static const SupportContacts &standard();
};

// Opens a web address in the system's browser or a number with the system's call handler; false
// when the address is of another scheme or the system cannot open it. Tests replace the opener.
bool openExternalLink(const QUrl &url);
void setExternalLinkOpener(std::function<bool(const QUrl &)> opener);
// "tel:+251..." of a phone number.
QUrl phoneLink(const QString &number);

// The help page: the maker's social pages, the live chat and the support numbers. A link that
// cannot be opened is told in a toast.
class HelpAndSupportPage : public QWidget {
    Q_OBJECT
public:
    HelpAndSupportPage(
        const SupportContacts &contacts, const routing::PageContext &context, QWidget *parent = nullptr);
    bool phonesExpanded() const { return m_expanded; }
    QString phoneSubtitle() const;

private:
    void build();
    void togglePhones();
    void open(const QUrl &url);

    SupportContacts m_contacts;
    routing::PageContext m_context;
    bool m_expanded = true;
    QLabel *m_phoneSubtitle = nullptr;
    QLabel *m_phoneArrow = nullptr;
    QWidget *m_phoneList = nullptr;
};

enum class LegalDocument { privacyPolicy, termsOfService };

// The privacy policy or the terms of service, from the Markdown asset, in English. A change of
// theme draws the frame anew around the document already read.
class LegalPage : public QWidget {
    Q_OBJECT
public:
    LegalPage(LegalDocument document, const routing::PageContext &context, QWidget *parent = nullptr);
    static QString assetPath(LegalDocument document);

private:
    void build();

    LegalDocument m_document;
    routing::PageContext m_context;
    QPointer<QWidget> m_markdown;
};

// The application's name, version and links, with its year in the calendar in use.
class AboutAppDialogContent : public QWidget {
    Q_OBJECT
public:
    AboutAppDialogContent(const SupportContacts &contacts, const routing::PageContext &context,
        std::optional<QString> version, QWidget *parent = nullptr);
    // "Version 1.2.3", or "Version —" without a version.
    static QString versionText(const routing::PageContext &context, const QString &version);
    QString shownVersion() const { return m_version; }

private:
    QString m_version;
};

// The about dialog over `from`'s window; the version is the build's (none: not known).
void showAboutAppDialog(QWidget *from, const routing::PageContext &context, std::optional<QString> version);

} // namespace settings

#pragma once

#include <QLabel>
#include <QList>
#include <QRect>
#include <QString>

namespace core {

// A rich text with links that assistive technology reads as it is shown: the label is named by its
// plain text (unless it has a name of its own) and each link is a link object of its own, named by
// its text, whose press opens it as a click does. Give the text through setLinkText.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    struct Link {
        QString text;
        QString href;
        bool operator==(const Link &) const = default;
    };

    explicit LinkLabel(QWidget *parent = nullptr);

    // Sets the rich text and the link objects of its links.
    void setLinkText(const QString &html);
    // The text as a reader hears it: the shown words without markup, lines joined by a space.
    QString plainText() const;
    QList<Link> links() const { return m_links; }
    // Where the index-th link is drawn, in the label's coordinates (the label's rect when unknown).
    QRect linkRect(int index) const;
    // Opens the index-th link as a click on it does.
    void activateLink(int index);

private:
    QList<Link> m_links;
    QString m_plain;
    QList<QObject *> m_linkObjects;
};

} // namespace core

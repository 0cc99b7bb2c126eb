/*
 * Shows rich text in a label and offers its links to assistive technology as separate children.
 * Setting the text parses the same HTML a second time into a list of links and makes one small
 * QObject per link, owned by the label. Qt gets the interfaces for the label and those objects
 * from the factory installed here. A link's object holds only its index, so its interface asks the
 * label for the text, rectangle and activation at the moment of the call. The list and the objects
 * change only through setLinkText; a plain setText leaves them as they were.
 */
#include "core/kit/link_label.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <mutex>

namespace core {

namespace {

// One link of a LinkLabel, as an object assistive technology can hold.
class LabelLinkObject : public QObject {
    Q_OBJECT
public:
    // The label is the Qt parent and so owns the object. label() casts that parent back without a
    // check, so the object must not be given another parent.
    LabelLinkObject(LinkLabel *label, int index) : QObject(label), m_index(index) { }
    LinkLabel *label() const { return static_cast<LinkLabel *>(parent()); }
    int index() const { return m_index; }

private:
    int m_index;
};

class LabelLinkInterface : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit LabelLinkInterface(LabelLinkObject *link) : QAccessibleObject(link) { }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The result travels as a void pointer, so `this` is cast to the action base first; with
        // two base classes, a bare `this` would not point at that part of the object.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                    : nullptr;
    }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(label()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        const QList<LinkLabel::Link> links = label()->links();
        const int i = link()->index();
        // The link is looked up again on each call, and an index past the end of the list reads as
        // empty text.
        if (i >= links.size())
            return QString();
        if (t == QAccessible::Name)
            return links[i].text;
        if (t == QAccessible::Value)
            return links[i].href;
        return QString();
    }
    QRect rect() const override
    {
        const QRect local = label()->linkRect(link()->index());
        // Only the corner needs mapping to the screen, as the size is the same in both systems. An
        // index the label does not know yields the whole label's rectangle.
        return QRect(label()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Link; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !label()->isVisible();
        s.disabled = !label()->isEnabled();
        s.focusable = label()->isEnabled();
        s.linked = true;
        // No record is kept of links already opened, so none is reported as visited.
        s.traversed = false;
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && label()->isEnabled())
            label()->activateLink(link()->index());
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    LabelLinkObject *link() const { return static_cast<LabelLinkObject *>(object()); }
    LinkLabel *label() const { return link()->label(); }
};

class LinkLabelInterface : public QAccessibleWidget {
public:
    explicit LinkLabelInterface(LinkLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) { }
    QString text(QAccessible::Text t) const override
    {
        // A name set on the label wins; the plain text stands in only when there is none.
        if (t == QAccessible::Name && label()->accessibleName().isEmpty())
            return label()->plainText();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return int(links().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<LabelLinkObject *> all = links();
        return index >= 0 && index < all.size() ? QAccessible::queryAccessibleInterface(all[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // An interface of some other object casts to null, which is not in the list, so the answer
        // is -1 for it too.
        return child ? int(links().indexOf(qobject_cast<LabelLinkObject *>(child->object()))) : -1;
    }

private:
    LinkLabel *label() const { return static_cast<LinkLabel *>(widget()); }
    QList<LabelLinkObject *> links() const
    {
        // Filtering by type leaves out other children of the label. The objects come in the order
        // setLinkText made them, so a child's number is also its link's index.
        return label()->findChildren<LabelLinkObject *>(QString(), Qt::FindDirectChildrenOnly);
    }
};

QAccessibleInterface *linkLabelFactory(const QString &, QObject *object)
{
    if (auto *label = qobject_cast<LinkLabel *>(object))
        return new LinkLabelInterface(label);
    if (auto *link = qobject_cast<LabelLinkObject *>(object))
        return new LabelLinkInterface(link);
    // A null answer declines the object, which leaves other classes to the interfaces Qt finds for
    // them elsewhere.
    return nullptr;
}

} // namespace

LinkLabel::LinkLabel(QWidget *parent) : QLabel(parent)
{
    static std::once_flag once;
    // Factories serve the whole process, so the first label made installs this one for all that
    // follow.
    std::call_once(once, [] { QAccessible::installFactory(linkLabelFactory); });
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
}

void LinkLabel::setLinkText(const QString &html)
{
    setText(html);
    QTextDocument document;
    document.setHtml(html);
    m_plain = document.toPlainText().simplified();
    m_links.clear();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isAnchor())
                continue;
            const QString href = fragment.charFormat().anchorHref();
            // A change of format inside a link splits it into fragments with one href: "see " and
            // a bold "this" are joined into "see this". The first fragment of a block starts a new
            // link even when the href repeats.
            if (!m_links.isEmpty() && m_links.last().href == href && it != block.begin())
                m_links.last().text += fragment.text();
            else
                m_links.append({fragment.text(), href});
        }
    }
    // Spaces are tidied only after joining; done per fragment, "see " would lose its space and the
    // link would read "seethis".
    for (Link &link : m_links)
        link.text = link.text.simplified();
    // The old objects go before the new ones are made, so a search of the label's children finds
    // just the current links. Pointers to link objects do not outlive the next call.
    qDeleteAll(m_linkObjects);
    m_linkObjects.clear();
    for (int i = 0; i < m_links.size(); ++i)
        m_linkObjects.append(new LabelLinkObject(this, i));
}

QString LinkLabel::plainText() const
{
    return m_plain;
}

QRect LinkLabel::linkRect(int index) const
{
    if (index < 0 || index >= m_links.size())
        return rect();
    // The label lays its text out as a document of its contents' width; one laid out alike tells
    // where the link stands.
    QTextDocument document;
    document.setDefaultFont(font());
    document.setHtml(text());
    document.setDocumentMargin(0);
    const QRect area = contentsRect();
    document.setTextWidth(area.width());
    QTextOption option = document.defaultTextOption();
    option.setAlignment(alignment());
    option.setWrapMode(wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
    document.setDefaultTextOption(option);
    const QSizeF size = document.size();
    // With vertical centring, the spare height is split evenly: an area from 4, 40 high, around a
    // text 20 high puts the origin at 4 + (40 - 20) / 2 = 14.
    const QPointF origin(area.left(),
        alignment() & Qt::AlignVCenter ? area.top() + (area.height() - size.height()) / 2 : area.top());
    int seen = -1;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString last;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isAnchor()) {
                last.clear();
                continue;
            }
            const QString href = fragment.charFormat().anchorHref();
            // A new link is counted when the href differs from the fragment before it. Plain text
            // and the start of a block clear `last`, so the same href after either counts again.
            if (href != last)
                ++seen;
            last = href;
            if (seen != index)
                continue;
            QTextLayout *layout = block.layout();
            // The layout counts characters from the start of its block, while fragments are placed
            // in the whole document.
            const int from = fragment.position() - block.position();
            const int to = from + fragment.length();
            const QTextLine line = layout->lineForTextPosition(from);
            if (!line.isValid())
                return rect();
            const QPointF at = document.documentLayout()->blockBoundingRect(block).topLeft() + origin;
            const qreal x1 = line.cursorToX(from);
            // When the fragment ends on a later line, only its part on the first line is measured:
            // from 10 to 25 on a line that breaks at 18, the width stops with that line's text.
            const qreal x2 = layout->lineForTextPosition(to).lineNumber() == line.lineNumber()
                ? line.cursorToX(to)
                : line.naturalTextWidth() + line.x();
            // Rounds outwards so that no part is cut off: a span from 3.4 to 20.2 becomes 3 to 21.
            return QRectF(at.x() + x1, at.y() + line.y(), x2 - x1, line.height()).toAlignedRect();
        }
    }
    return rect();
}

void LinkLabel::activateLink(int index)
{
    // Emits QLabel's own signal, so a handler connected for clicks serves assistive technology as
    // well. An index out of range does nothing.
    if (index >= 0 && index < m_links.size())
        emit linkActivated(m_links[index].href);
}

} // namespace core

#include "link_label.moc"

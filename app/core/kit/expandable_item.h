#pragma once

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace core {

// The scope that makes the expandable items below a widget run edge to edge (the lease details
// form); their side insets then follow the window's width.
namespace ExpandableItemInsets {
void set(QWidget *root, bool edgeToEdge = true);
bool edgeToEdgeOf(const QWidget *context);
// None when not edge to edge; else 16 on windows 600 wide or more and 12 below.
std::optional<int> horizontalPaddingOf(const QWidget *context);
} // namespace ExpandableItemInsets

// One editable field of a details form: a row of icon, title and current value that a tap (or
// Space/Enter) opens in place to show its input. At most one item in the application is open: opening
// one closes the other, and each is told through expansionChanged().
class ExpandableItem : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QString description; // the tooltip of an information icon after the title
        QString value;
        char32_t icon = 0;
        QWidget *input = nullptr; // taken over by the item
        QString suffixText; // shown after a set value
        bool initiallyExpanded = false;
        bool showDivider = false;
        std::optional<QMargins> contentPadding;
    };
    explicit ExpandableItem(const Options &options, QWidget *parent = nullptr);
    ~ExpandableItem() override;

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // A new value from the caller replaces what the chip shows.
    void setValue(const QString &value);
    QString displayedValue() const;
    QWidget *header() const;
    QWidget *input() const { return m_options.input; }
    QMargins headerPadding() const;
    // Toggles as a tap does, closing every other open item first.
    void toggle();
    static QList<ExpandableItem *> openItems();

signals:
    void expansionChanged(bool expanded);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class Header;
    void apply();

    Options m_options;
    bool m_expanded;
    QString m_currentValue;
    Header *m_header;
    QWidget *m_divider;
    QWidget *m_content;
    QVBoxLayout *m_contentLayout;
};

} // namespace core

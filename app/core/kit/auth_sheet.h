#pragma once

#include <QList>
#include <QMargins>
#include <QString>
#include <QWidget>

class QScrollArea;

namespace core {

// The body of a form sheet: an optional hero header, a centred icon, title and subtitle, the
// sections in a scrolling list, an optional summary pinned above the list and an optional action
// panel pinned below it.
class AuthSheet : public QWidget {
    Q_OBJECT
public:
    struct Options {
        char32_t icon = 0;
        QString title; // blank: none
        QString subtitle; // blank: none
        QWidget *heroHeader = nullptr;
        QList<QWidget *> children;
        QWidget *pinnedSummary = nullptr;
        QWidget *actionPanel = nullptr;
        // Natural width at the end instead of the full width.
        bool compactActions = false;
        QMargins padding;
    };
    explicit AuthSheet(const Options &options, QWidget *parent = nullptr);

    QScrollArea *scrollArea() const { return m_scroll; }
    // The box around the action panel ("sheet-action-panel"), or none.
    QWidget *actionBox() const { return m_actionBox; }

private:
    QWidget *buildHeader(const Options &options);

    QScrollArea *m_scroll;
    QWidget *m_actionBox = nullptr;
};

} // namespace core

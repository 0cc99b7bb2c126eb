#pragma once

#include <QAbstractButton>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVariantAnimation;
class QVBoxLayout;

namespace core {

// Whether a tile is open, driven from outside; notifies only on a change.
class CraftedExpansionTileController : public QObject {
    Q_OBJECT
public:
    explicit CraftedExpansionTileController(bool expanded = false, QObject *parent = nullptr)
        : QObject(parent), m_expanded(expanded)
    {
    }
    bool isExpanded() const { return m_expanded; }
    void expand() { set(true); }
    void collapse() { set(false); }

signals:
    void changed();

private:
    void set(bool expanded)
    {
        if (expanded == m_expanded)
            return;
        m_expanded = expanded;
        emit changed();
    }
    bool m_expanded;
};

// A card section with a header (leading icon, title, header actions and a round trigger), a body
// that opens and closes, and a footer that always shows.
class CraftedExpansionTile : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QWidget *title = nullptr;
        QList<QWidget *> children;
        QMargins childrenPadding;
        QList<QWidget *> footerChildren;
        QMargins footerPadding;
        QList<QWidget *> headerChildren;
        char32_t leading = 0;
        QWidget *headerActions = nullptr;
        QMargins headerPadding {12, 8, 12, 8};
        bool initiallyExpanded = false;
        CraftedExpansionTileController *controller = nullptr;
        bool expandable = true;
        bool hideTrigger = false;
        bool tapAnywhere = false;
        bool infoTrigger = false;
        double borderRadius = 16;
        std::optional<QRgb> triggerForegroundColor, triggerBackgroundColor;
    };
    explicit CraftedExpansionTile(const Options &options, QWidget *parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    // Toggles as a tap does; nothing when the tile is not expandable.
    void toggle();
    void setController(CraftedExpansionTileController *controller);
    void setExpandable(bool expandable);
    bool triggerShown() const;
    QAbstractButton *trigger() const;
    // The title's text, for the trigger's accessible name.
    QString titleText() const;
    QWidget *body() const { return m_body; }
    QRgb triggerForeground() const;
    QRgb triggerBackground() const;

signals:
    void expansionChanged(bool expanded);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    class Trigger;
    class HeaderArea;
    void follow();
    void apply();

    Options m_options;
    bool m_expanded;
    QPointer<CraftedExpansionTileController> m_controller;
    QWidget *m_header = nullptr;
    Trigger *m_trigger = nullptr;
    QWidget *m_body;
    QWidget *m_footer = nullptr;
};

} // namespace core

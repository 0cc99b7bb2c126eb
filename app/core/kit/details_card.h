#pragma once

#include <QList>
#include <QMargins>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace core {

struct DetailsCardSection {
    QString title;
    QString subtitle;
    char32_t icon = 0;
    QList<QWidget *> headerActions;
    QList<QWidget *> footerActions;
    QList<QWidget *> children;
};

// A titled card of one or several sections: header (icon badge, title, subtitle, actions), body and
// footer actions. Three or more header actions move under the header when it is narrower than 640.
// With a tap action the whole card is one button (Space/Enter from the keyboard).
class DetailsCard : public QWidget {
    Q_OBJECT
public:
    struct Options {
        DetailsCardSection section; // used when `sections` is empty
        QList<DetailsCardSection> sections;
        bool tappable = false;
        bool showHeaderDivider = false;
        QMargins headerPadding {16, 14, 16, 10};
        QMargins bodyPadding {16, 0, 16, 14};
        std::optional<QRgb> backgroundColor;
        double borderRadius = 20;
    };
    static constexpr int actionsBelowWidth = 640;

    explicit DetailsCard(const Options &options, QWidget *parent = nullptr);

    QRgb background() const;
    bool isTappable() const { return m_options.tappable; }
    // Whether the header actions of section `index` sit under its header row.
    bool actionsBelow(int index = 0) const;
    int sectionCount() const { return int(m_sections.size()); }
    int dividerCount() const;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct Built {
        QHBoxLayout *headerRow = nullptr;
        QVBoxLayout *headerColumn = nullptr;
        QWidget *actions = nullptr;
        int actionCount = 0;
        bool below = false;
    };
    QWidget *buildSection(const DetailsCardSection &section, bool headerDivider, Built &built);
    void placeActions();
    void applyTheme();

    Options m_options;
    QList<Built> m_sections;
    QList<QWidget *> m_dividers;
    bool m_hovered = false;
};

} // namespace core

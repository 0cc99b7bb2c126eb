#pragma once

#include <QAbstractButton>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <optional>

namespace core {

class KitPopup;

struct StyledPopupSelectorOptions {
    using ColorFn = std::function<std::optional<QRgb>(const QVariant &)>;

    QVariant value;
    QList<QVariant> options;
    std::function<void(const QVariant &)> onSelected;
    std::function<QString(const QVariant &)> labelOf;
    // The content of one row, given the option and whether it is the selected one.
    std::function<QWidget *(const QVariant &, bool)> itemBuilder;
    QWidget *trigger = nullptr; // replaces the default trigger
    std::optional<QString> triggerLabel;
    char32_t leadingIcon = 0;
    bool showLeadingIcon = false;
    bool showChevron = true;
    bool highlightSelected = true;
    double extraWidth = 12;
    double triggerRadius = 12;
    QMargins triggerPadding {10, 6, 10, 6};
    QMargins itemPadding {10, 0, 10, 0};
    double itemHeight = 38;
    QString tooltip;
    // Colours; each falls back to a role of the theme.
    std::optional<QRgb> accentColor, triggerBackgroundColor, triggerBorderColor, hoverColor, focusColor,
        splashColor, popupBackgroundColor, popupBorderColor, popupShadowColor, selectedItemColor,
        itemHoverColor, itemFocusColor, itemSplashColor;
    ColorFn itemHoverColorOf, itemFocusColorOf, itemSplashColorOf;
};

// A compact pick-one control: a small rounded trigger that opens a menu of the options right under
// itself. The menu is as wide as its widest row plus `extraWidth`, measured after each change, and is
// shifted by half the extra towards the start so that the extra is shared by both sides.
class StyledPopupSelector : public QAbstractButton {
    Q_OBJECT
public:
    explicit StyledPopupSelector(const StyledPopupSelectorOptions &options, QWidget *parent = nullptr);
    ~StyledPopupSelector() override;

    void setOptions(const StyledPopupSelectorOptions &options);
    const StyledPopupSelectorOptions &options() const { return m_options; }
    // The menu width once measured, and its shift towards the start.
    std::optional<double> measuredWidth() const { return m_width; }
    double shift() const { return m_shift; }
    // The window width less 32.
    double availableWidth() const;
    // Opens the menu; nothing without options or before the trigger is laid out.
    void openMenu();
    KitPopup *menu() const;
    // The rows of the open menu, in option order.
    QList<QAbstractButton *> menuRows() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void scheduleMeasurement();
    void measure();
    QWidget *buildRow(const QVariant &option, bool selected, bool interactive, QWidget *parent);
    QRgb color(const std::optional<QRgb> &given, QRgb fallback) const;

    StyledPopupSelectorOptions m_options;
    std::optional<double> m_width;
    double m_shift = 0;
    bool m_measurementPending = false;
    QPointer<QWidget> m_menu; // a KitPopup
};

} // namespace core

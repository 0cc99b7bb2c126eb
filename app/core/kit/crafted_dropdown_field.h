#pragma once

#include "config/theme/app_typography.h"

#include <QImage>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace core {

class DropdownPopup;
class KitPopup;

enum class DropdownMode { normal, search };
// The native trigger's look: the hint (else the label) inside the empty field, or a floating label.
enum class CraftedNativeButtonStyle { standard, materialFloatingLabel };

struct CraftedDropdownOptions {
    using TextFn = std::function<std::optional<QString>(const QVariant &)>;
    using IconFn = std::function<std::optional<char32_t>(const QVariant &)>;
    using ColorFn = std::function<std::optional<QRgb>(const QVariant &)>;
    using ViewFn = std::function<QWidget *(const QVariant &)>;
    using ImageFn = std::function<QImage(const QVariant &)>;

    QList<QVariant> items; // an invalid QVariant is the empty choice
    QVariant value;
    std::function<void(const QVariant &)> onChanged;
    bool enabled = true;
    DropdownMode mode = DropdownMode::normal;
    QString hint; // key or text
    QString label; // key or text
    std::optional<double> width;
    bool fillWidth = false;
    TextFn itemLabel, listItemLabel, triggerLabel;
    IconFn itemIcon, listItemIcon, triggerIcon;
    ColorFn listItemIconColor;
    // A picture (a flag) a styled trigger draws before the value in place of its icon; a null
    // image falls back to the icon.
    ImageFn triggerImage;
    std::function<TextStyle(const QVariant &, const TextStyle &)> listItemTextStyle;
    char32_t leadingIcon = 0;
    std::optional<QRgb> leadingIconColor;
    bool showItemIcons = true;
    bool includeNullOption = false;
    bool useCustomButton = true;
    bool useNativeButton = false; // wins over useCustomButton
    CraftedNativeButtonStyle nativeButtonStyle = CraftedNativeButtonStyle::standard;
    ViewFn customButtonBuilder, headerBuilder, trailingBuilder;
    QString supportingText, errorText;
    bool hasError = false;
    std::optional<QRgb> textColor, iconColor, chevronColor, hintColor, triggerBackgroundColor, borderColor,
        focusedBorderColor;
    char32_t triggerChevronIcon = 0, dropdownIcon = 0;
    double buttonHeight = 38;
    std::optional<double> customButtonHeight, customButtonRadius;
    double borderRadius = 16;
    std::optional<double> buttonBorderRadius;
    double borderWidth = 1;
    double nativeBorderRadius = 14;
    std::optional<double> focusedBorderRadius;
    QMargins customButtonPadding {7, 0, 7, 0};
    QMargins iconPadding {0, 0, 7, 0};
    int triggerFontWeight = 600;
    double itemHeight = 40;
    QMargins itemPadding {10, 8, 10, 8};
    bool customListItems = false;
    std::optional<double> dropdownWidth;
    bool autoDropdownWidth = true;
    double minDropdownWidth = 150;
    double maxDropdownWidth = 400;
    bool alignPopupToEnd = false;
};

// The selection control of forms and toolbars: a closed trigger (plain, styled or field-like) that
// opens a popup list of the items below or above it, with a search box in search mode.
class CraftedDropdownField : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
public:
    enum class Trigger { plain, styled, native };

    explicit CraftedDropdownField(const CraftedDropdownOptions &options, QWidget *parent = nullptr);
    ~CraftedDropdownField() override;

    // A rebuild by the caller: a value different from the one it gave before and from the one held
    // is taken over.
    void setOptions(const CraftedDropdownOptions &options);
    const CraftedDropdownOptions &options() const { return m_options; }
    QVariant value() const { return m_value; }
    // Shows `value` without calling onChanged (that is for the user's picks); valueChanged tells of
    // every change.
    void setValue(const QVariant &value);
    // An error from outside (a form's rule): shown under a field-like trigger; none clears it.
    void setErrorText(const std::optional<QString> &error);
    // The caption above the dropdown names it for assistive technology when it has no label.
    void setCaption(const QString &caption);
    Trigger trigger() const;
    bool isOpen() const { return !m_popup.isNull(); }
    bool isHovered() const { return m_hovered; }
    DropdownPopup *popup() const;
    // Asks the popup to open; ignored while disabled, without entries or already open.
    void requestOpen();
    void closePopup();

    // The entries of the popup: items without later duplicates, the value when missing, the empty
    // choice first when offered.
    QList<QVariant> optionList() const;
    QString listLabel(const QVariant &item) const;
    QString triggerText(const QVariant &item) const;
    std::optional<char32_t> listIcon(const QVariant &item) const;
    // Absent: as wide as the trigger.
    std::optional<double> popupWidth() const;
    double popupMaxHeight() const;
    // The background of triggers without a colour of their own.
    static QRgb defaultTriggerBackground();
    // The label for items without a label function: "None", names of countries and currencies,
    // humanized enumeration names and texts.
    static QString displayText(const QVariant &item);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void openChanged(bool open);
    void valueChanged(const QVariant &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class DropdownTriggerPainter;
    void pick(const QVariant &item);
    void menuStateChanged(bool open);
    void valueShown(const QVariant &before);
    int triggerHeight() const;
    // The line under a field-like trigger: its error in error state, else its help.
    QString subtext() const;
    void updateAccessibility();

    CraftedDropdownOptions m_options;
    QVariant m_value;
    QVariant m_previousValue; // the value shown before the last change, for the cross-fade
    QPointer<QWidget> m_popup; // a DropdownPopup
    bool m_hovered = false;
    double m_fade = 1; // cross-fade of the styled trigger's content, 0..1
    double m_hoverMix = 0; // the native trigger's hover fill, 0..1
    QVariantAnimation *m_fadeAnimation;
    QVariantAnimation *m_hoverAnimation;
    QWidget *m_customContent = nullptr;
    QWidget *m_trailing = nullptr;
    QString m_caption;
    // The name this field last gave itself; a name its owner gave stays.
    QString m_ownName;
};

} // namespace core

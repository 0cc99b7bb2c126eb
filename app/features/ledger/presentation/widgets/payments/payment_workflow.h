#pragma once

#include "core/kit/details_card.h"

#include <QAbstractButton>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QBoxLayout;

namespace lease {

// A titled card that groups the controls of one step of a money sheet.
class PaymentWorkflowSection : public core::DetailsCard {
    Q_OBJECT
public:
    PaymentWorkflowSection(const QString &title, char32_t icon, const QString &subtitle,
        const QList<QWidget *> &children, QWidget *parent = nullptr);
};

// Its children side by side, equal shares, from 680 wide; else stacked at full width.
class PaymentWorkflowColumns : public QWidget {
    Q_OBJECT
public:
    static constexpr int sideBySideWidth = 680;
    PaymentWorkflowColumns(
        const QList<QWidget *> &children, int horizontalGap, int verticalGap, QWidget *parent = nullptr);
    bool sideBySide() const { return m_sideBySide; }
    // The width from which the children stand side by side.
    void setThreshold(int width);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange(int width);

    QList<QWidget *> m_children;
    int m_horizontalGap, m_verticalGap;
    int m_threshold = sideBySideWidth;
    bool m_sideBySide = false;
};

// Its widgets in a column on a rounded box (corners 12, padding 12) of the highest surface container
// at `opacity`, after an icon (20, primary colour) when one is given.
class PaymentTintedBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int iconSize = 20;
    PaymentTintedBox(double opacity, std::optional<char32_t> icon, const QList<QWidget *> &column,
        int spacing, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_opacity;
    std::optional<char32_t> m_icon;
};

// One option of a choice: icon, bold title and detail on a rounded surface, the selection
// indicator over its top end corner, and content that opens inside it under the main area.
class PaymentChoiceCard : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QString detail;
        char32_t icon = 0;
        bool selected = false;
        std::function<void()> onTap; // none: not tappable
        QWidget *expandedContent = nullptr;
        QMargins expandedPadding {11, 4, 11, 8};
        bool compact = true;
        bool alwaysShowIndicator = false;
        bool detailBelow = false;
        QString identityKey; // the object name of the card
    };
    explicit PaymentChoiceCard(const Options &options, QWidget *parent = nullptr);

    bool isSelected() const { return m_options.selected; }
    // The tappable main area (a button for the keyboard and assistive technology), or none.
    QAbstractButton *button() const { return m_button; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *detailLabel() const { return m_detail; }
    void setTitle(const QString &title);
    void setDetail(const QString &detail);
    bool indicatorShown() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF surfaceRect() const;

    Options m_options;
    QAbstractButton *m_button = nullptr;
    QLabel *m_title;
    QLabel *m_detail;
};

} // namespace lease

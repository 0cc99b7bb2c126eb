#pragma once

#include <QAbstractButton>
#include <QMargins>

#include <optional>

class QTimer;

namespace core {

class EntryAnimation;

// A bordered action button of the tiles, with a loading state: only while neither loading nor
// disabled does a click (or Space/Enter) emit clicked(). Fades and grows in over 300 ms when shown
// and whenever the loading state changes.
class TileActionButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Options {
        QString label;
        char32_t icon = 0;
        std::optional<QRgb> iconColor, backgroundColor, borderColor, labelColor, foregroundColor;
        std::optional<int> fontWeight;
        std::optional<double> fontSize;
        Qt::Alignment alignment = Qt::AlignCenter;
        std::optional<int> height;
        QMargins padding {8, 6, 8, 6};
        double radius = 12;
        bool showBorder = true;
        bool fullWidth = false;
        bool disabled = false;
        bool isLoading = false;
        std::optional<QRgb> loadingColor, loadingBackgroundColor;
        QString tooltip;
    };
    explicit TileActionButton(const Options &options, QWidget *parent = nullptr);

    void setLoading(bool loading);
    void setDisabled(bool disabled);
    // A new label, also to assistive technology.
    void setLabel(const QString &label);
    bool isActionEnabled() const { return !m_options.isLoading && !m_options.disabled; }
    QRgb background() const; // 0: transparent
    QRgb border() const; // 0: transparent
    QRgb labelColor() const;
    QRgb iconColor() const;
    double entryProgress() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QFont labelFont() const;
    void apply();

    Options m_options;
    double m_phase = 0;
    EntryAnimation *m_entry;
    QTimer *m_spin;
};

// The inside of a button: an icon, or a spinner while loading, 8 before a one-line label, in the
// button's text colour.
class ActionButtonContent : public QWidget {
    Q_OBJECT
public:
    ActionButtonContent(
        char32_t icon, const QString &label, bool isLoading = false, QWidget *parent = nullptr);
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    QString label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_icon;
    QString m_label;
    bool m_loading;
    double m_phase = 0;
    QTimer *m_spin;
};

} // namespace core

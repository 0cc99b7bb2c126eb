#pragma once

#include <QAbstractButton>
#include <QMargins>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace core {

// One row of a settings-like screen: an icon badge (or a given leading control), the title and an
// optional subtitle of up to three lines, then a trailing control (at most 46 % of the row, 60 to
// 190 wide) or, for a tappable row, a chevron. Tappable rows emit clicked() by mouse or keyboard.
class AppPreferenceTile : public QAbstractButton {
    Q_OBJECT
public:
    struct Options {
        char32_t icon = 0;
        QString title;
        QString subtitle;
        QWidget *trailing = nullptr;
        QWidget *leading = nullptr;
        bool showChevron = false;
        bool tappable = false;
        QMargins padding {12, 11, 12, 11};
    };
    explicit AppPreferenceTile(const Options &options, QWidget *parent = nullptr);

    static int trailingMaxWidth(int rowWidth);
    bool showsChevron() const;
    char32_t icon() const { return m_options.icon; }
    void setIcon(char32_t icon);
    QWidget *trailing() const { return m_options.trailing; }
    QWidget *leading() const { return m_options.leading; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void applyTheme();
    int leadingWidth() const;
    int endWidth(int rowWidth) const;
    int contentHeight(int width) const;

    Options m_options;
    QLabel *m_title;
    QLabel *m_subtitle;
};

// The application's switch: thumb and track in the theme's roles; disabled without a handler.
class AppPreferenceSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit AppPreferenceSwitch(bool value, bool interactive = true, QWidget *parent = nullptr);
    void setValue(bool value);
    bool value() const { return isChecked(); }
    QRgb trackColor() const;
    QRgb thumbColor() const;
    QRgb outlineColor() const; // 0: none
    QSize sizeHint() const override { return {52, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A rounded panel holding a preference tile with a switch, leading or trailing. A tap anywhere
// asks for the opposite value through changed(); the caller sets it with setValue().
class AppPreferenceSwitchTile : public QWidget {
    Q_OBJECT
public:
    struct Options {
        char32_t icon = 0;
        QString title;
        bool value = false;
        bool interactive = true; // false: the switch is disabled and taps do nothing
        bool switchLeading = false;
        QString switchName; // objectName of the switch
    };
    explicit AppPreferenceSwitchTile(const Options &options, QWidget *parent = nullptr);
    void setValue(bool value);
    bool value() const;
    // The leading icon, for a row whose icon follows its value.
    void setIcon(char32_t icon);
    AppPreferenceSwitch *switchControl() const { return m_switch; }
    AppPreferenceTile *tile() const { return m_tile; }

signals:
    void changed(bool value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Options m_options;
    AppPreferenceSwitch *m_switch;
    AppPreferenceTile *m_tile;
};

// A rounded panel stacking option rows with a thin divider between them.
class PreferenceOptionsGroup : public QWidget {
    Q_OBJECT
public:
    explicit PreferenceOptionsGroup(const QList<QWidget *> &options, QWidget *parent = nullptr);
    QRgb background() const;
    int dividerCount() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One choice of a chooser group: icon, title and, when selected, a check circle on a tint.
class PreferenceOptionRow : public QAbstractButton {
    Q_OBJECT
public:
    PreferenceOptionRow(char32_t icon, const QString &title, bool selected, QWidget *parent = nullptr);
    bool isSelected() const { return m_selected; }
    QRgb titleColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_icon;
    bool m_selected;
};

} // namespace core

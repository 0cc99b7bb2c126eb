#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QToolButton;
struct Theme;

namespace core {

class LoadingSpinner;

// The forms' text field: themed line edit with an optional leading icon, a suffix text beside an
// optional reveal button, a loading mode and an initial value written only into an empty field.
// With maxLines above 1 it edits several lines, growing from minLines to maxLines, then scrolling.
// A maximum length and an input pattern (the whole text must keep matching it) filter what is typed.
class CraftedTextFormField : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<QString> initialValue;
        QString hintText;
        QString labelText;
        char32_t prefixIcon = 0;
        // A leading control (an icon with a dial code), used when there is no prefixIcon: the field
        // takes it and keeps it 8 from the start and 4 before the text, re-placed as its size changes.
        QWidget *prefix = nullptr;
        QString suffixText;
        bool revealButton = false; // for passwords: shows the text while held on
        bool isLoading = false;
        bool enabled = true;
        std::function<std::optional<QString>(const QString &)> validator;
        int minLines = 1;
        int maxLines = 1;
        std::optional<int> maxLength;
        QString inputPattern; // a regular expression; empty lets anything through
        // A one-line hint too long for the box wraps onto two smaller lines instead of being cut.
        bool wrapHint = false;
        // The suffix shows once text is typed, leaving the hint the room before.
        bool suffixWithTextOnly = false;
    };
    // A caller's `controller` stays the caller's: the field shows it, and hands it back (hidden, to
    // its former parent) when replaced or when the field goes.
    // The height of a one-line field's box, for controls set beside one.
    static constexpr int lineBoxHeight = 44;

    CraftedTextFormField(const Options &options, QLineEdit *controller = nullptr, QWidget *parent = nullptr);
    ~CraftedTextFormField() override;

    // The caller's editor when given, else the field's own.
    QLineEdit *effectiveController() const;
    void setController(QLineEdit *controller);
    void setInitialValue(const std::optional<QString> &value);
    void setLoading(bool loading);
    bool isLoading() const { return m_options.isLoading; }
    // Runs the validator; the error shows under the field. True when there is none.
    bool validate();
    QString errorText() const;
    // An error from outside (a server's answer, a rule across fields); none clears it.
    void setErrorText(const std::optional<QString> &error);
    // The text of whichever editor the field shows.
    QString text() const;
    void setText(const QString &text);
    bool isMultiline() const { return m_multiline != nullptr; }
    QPlainTextEdit *multilineEditor() const { return m_multiline; }
    // The editor keyboard focus goes to.
    QWidget *editor() const;
    // The leading control of the options, when the field shows one.
    QWidget *prefix() const { return m_prefix; }
    // The wrapped hint shown while the field is empty and its hint does not fit on one line.
    QLabel *wrappedHint() const { return m_hint; }
    // The caption above the field names it for assistive technology when it has no label.
    void setCaption(const QString &caption);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void textChanged(const QString &text);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyInitialValueIfNeeded();
    void arrange();
    void applyTheme();
    // A password stays hidden whatever editor shows it, until the reveal button is on.
    void applyEcho();
    void releaseController();
    void showError(const std::optional<QString> &error);
    // The hint on one line where it fits, else wrapped over the editor.
    void arrangeHint(const QRect &editorRect);
    // The box around the text: one line, or the multi-line editor's lines.
    int boxHeight() const;
    int errorHeight(int width) const;
    void applyAccessibleName();
    // Applies the maximum length and the pattern to the multi-line editor's text.
    void filterMultiline();

    Options m_options;
    QLineEdit *m_internal;
    QPointer<QLineEdit> m_controller;
    QPointer<QWidget> m_controllerParent;
    QLabel *m_suffix;
    QToolButton *m_reveal = nullptr;
    QPointer<QWidget> m_prefix;
    LoadingSpinner *m_spinner;
    QLabel *m_error;
    QLabel *m_hint = nullptr;
    std::optional<QString> m_errorText;
    QPlainTextEdit *m_multiline = nullptr;
    QString m_acceptedText; // the multi-line text as last accepted by the filters
    QString m_caption;
};

// A small bold caption above a field.
class CraftedLabel : public QWidget {
    Q_OBJECT
public:
    CraftedLabel(const QString &label, QWidget *child, QWidget *parent = nullptr);
};

// The rounded search box: search icon, and a clear button only while there is text.
class CraftedSearchBar : public QWidget {
    Q_OBJECT
public:
    CraftedSearchBar(QLineEdit *controller, const QString &hintText, QWidget *parent = nullptr);
    QToolButton *clearButton() const { return m_clear; }
    std::function<void()> onClear;
    std::function<void(const QString &)> onChanged;
    // The box's fill in a theme; unset: the lowest surface container.
    std::function<QRgb(const ::Theme &)> background;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLineEdit *m_controller;
    QToolButton *m_clear;
};

} // namespace core

#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace core {

class LoadingSpinner;

// The forms' text field: themed line edit with an optional leading icon, a suffix text beside an
// optional reveal button, a loading mode and an initial value written only into an empty field.
class CraftedTextFormField : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<QString> initialValue;
        QString hintText;
        QString labelText;
        char32_t prefixIcon = 0;
        QString suffixText;
        bool revealButton = false; // for passwords: shows the text while held on
        bool isLoading = false;
        bool enabled = true;
        std::function<std::optional<QString>(const QString &)> validator;
    };
    // A caller's `controller` stays the caller's: the field shows it, and hands it back (hidden, to
    // its former parent) when replaced or when the field goes.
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
    QSize sizeHint() const override;

protected:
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

    Options m_options;
    QLineEdit *m_internal;
    QPointer<QLineEdit> m_controller;
    QPointer<QWidget> m_controllerParent;
    QLabel *m_suffix;
    QToolButton *m_reveal = nullptr;
    LoadingSpinner *m_spinner;
    QLabel *m_error;
    std::optional<QString> m_errorText;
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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLineEdit *m_controller;
    QToolButton *m_clear;
};

} // namespace core

#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;

namespace core {
class CraftedSearchBar;
} // namespace core

namespace properties {

// The 40-px search box of pickers and toolbars around the caller's line edit: a search icon, a
// clear button while there is text, and in dark a raised fill of its own.
class PropertySearchField final : public QWidget {
    Q_OBJECT
public:
    static constexpr int fieldHeight = 40;

    struct Options {
        QString hintText; // key or text
        std::function<void(const QString &)> onChanged;
        std::function<void(const QString &)> onSubmitted;
        // Called after the clear button emptied the field; none: onChanged with "".
        std::function<void()> onClear;
        bool isFloating = false; // the floating controls' shadow
    };

    PropertySearchField(QLineEdit *controller, Options options, QWidget *parent = nullptr);
    QLineEdit *controller() const { return m_controller; }
    core::CraftedSearchBar *bar() const { return m_bar; }

private:
    void applyLook();

    QLineEdit *m_controller;
    core::CraftedSearchBar *m_bar;
    bool m_floating;
};

} // namespace properties

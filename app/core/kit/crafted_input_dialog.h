#pragma once

#include "core/kit/crafted_dialog.h"

#include <QPointer>

#include <functional>

class QPlainTextEdit;
class QTextDocument;

namespace core {

// Asks for a text of a few lines (a message to a tenant): the caller's document, pre-filled by the
// caller and still the caller's afterwards, in a filled, outlined box that grows to four lines and
// then scrolls. Send closes the dialog first, then hands over the text trimmed of surrounding blanks;
// Cancel only closes it.
class CraftedInputDialog : public CraftedDialog {
    Q_OBJECT
public:
    static constexpr int maxLines = 4;
    CraftedInputDialog(const QString &title, QTextDocument *controller,
        std::function<void(const QString &)> onSubmit, QWidget *parent = nullptr);

    QPlainTextEdit *editor() const { return m_editor; }
    QTextDocument *controller() const { return m_controller; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CraftedInputDialog(QPlainTextEdit *editor, const QString &title, QTextDocument *controller,
        std::function<void(const QString &)> onSubmit, QWidget *parent);
    void fitLines();

    QPlainTextEdit *m_editor;
    QPointer<QTextDocument> m_controller;
};

} // namespace core

#include "core/kit/crafted_input_dialog.h"

#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace core {

namespace {

constexpr int boxPadding = 12;

// The filled, outlined box around the editor.
class InputBox : public QWidget {
public:
    explicit InputBox(QPlainTextEdit *editor) : m_editor(editor)
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(boxPadding, boxPadding, boxPadding, boxPadding);
        l->addWidget(editor);
        editor->installEventFilter(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &th = KitTheme::current();
        QPainter p(this);
        const QRgb border
            = m_editor->hasFocus() ? colors::withAlpha(th.scheme.primary, 0.65) : th.scheme.outlineVariant;
        KitPaint::roundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14,
            th.scheme.surfaceContainerHigh, border, m_editor->hasFocus() ? 1.5 : 1);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        return QWidget::eventFilter(watched, event);
    }

private:
    QPlainTextEdit *m_editor;
};

QPlainTextEdit *makeEditor(QTextDocument *controller)
{
    auto *edit = new QPlainTextEdit;
    edit->setObjectName("input");
    edit->setFrameShape(QFrame::NoFrame);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Enter writes a new line; Tab moves on to the buttons.
    edit->setTabChangesFocus(true);
    if (controller) {
        if (!qobject_cast<QPlainTextDocumentLayout *>(controller->documentLayout()))
            controller->setDocumentLayout(new QPlainTextDocumentLayout(controller));
        edit->setDocument(controller);
    }
    edit->document()->setDocumentMargin(0);
    followTheme(edit, [edit] {
        const Theme &th = KitTheme::current();
        edit->setFont(th.text.bodyMedium.font());
        QPalette p = edit->palette();
        p.setColor(QPalette::Base, Qt::transparent);
        p.setColor(QPalette::Text, qc(th.scheme.onSurface));
        p.setColor(QPalette::Highlight, qc(th.input.selection));
        p.setColor(QPalette::HighlightedText, qc(th.scheme.onSurface));
        edit->setPalette(p);
    });
    return edit;
}

CraftedDialogOptions inputOptions(const QString &title, QPlainTextEdit *editor)
{
    CraftedDialogOptions o;
    o.title = kitText(title);
    o.maxWidth = 520;
    o.showCloseButton = false;
    o.content = new InputBox(editor);
    o.contentPadding = QMargins(20, 16, 20, 16);
    o.icon = KitIcon::message;
    o.confirmText = QStringLiteral("send");
    o.cancelText = QStringLiteral("cancel");
    o.deduplicate = true;
    return o;
}

} // namespace

CraftedInputDialog::CraftedInputDialog(const QString &title, QTextDocument *controller,
    std::function<void(const QString &)> onSubmit, QWidget *parent)
    : CraftedInputDialog(makeEditor(controller), title, controller, std::move(onSubmit), parent)
{
}

CraftedInputDialog::CraftedInputDialog(QPlainTextEdit *editor, const QString &title,
    QTextDocument *controller, std::function<void(const QString &)> onSubmit, QWidget *parent)
    : CraftedDialog(
        [&] {
            CraftedDialogOptions o = inputOptions(title, editor);
            QPointer<QPlainTextEdit> guard(editor);
            // The dialog is off the screen when this runs (the confirm closes it first).
            o.onConfirm = [guard, onSubmit] {
                if (guard && onSubmit)
                    onSubmit(guard->toPlainText().trimmed());
            };
            return o;
        }(),
        parent),
      m_editor(editor), m_controller(controller)
{
    if (isDuplicate())
        return;
    // After every layout of the text: new lines, and a new width that wraps it otherwise.
    connect(m_editor->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
        &CraftedInputDialog::fitLines);
    followTheme(m_editor, [this] { fitLines(); });
    m_editor->viewport()->installEventFilter(this);
    // The keyboard goes to the text once the dialog has shown its first frame.
    QPointer<QPlainTextEdit> guard(m_editor);
    QTimer::singleShot(0, this, [guard] {
        if (guard)
            guard->setFocus(Qt::OtherFocusReason);
    });
}

bool CraftedInputDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A new width wraps the text otherwise.
    if (watched == m_editor->viewport() && event->type() == QEvent::Resize)
        fitLines();
    return CraftedDialog::eventFilter(watched, event);
}

void CraftedInputDialog::fitLines()
{
    // Grows from one line to maxLines, then scrolls. (The plain-text layout spaces lines by the
    // font's own line spacing; it has no proportional line height.)
    const int line = QFontMetrics(m_editor->font()).lineSpacing();
    // The lines the text wraps into at the editor's width, laid out here: the editor lays out only
    // what it shows.
    const int width = std::max(1, m_editor->viewport()->width());
    int lines = 0;
    for (QTextBlock b = m_editor->document()->begin(); b.isValid(); b = b.next()) {
        QTextLayout layout(b.text(), m_editor->font());
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(wrap);
        layout.beginLayout();
        int n = 0;
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(width);
            ++n;
        }
        layout.endLayout();
        lines += std::max(1, n);
    }
    // No scroll bar until the last line is reached: one that comes and goes would change the width
    // the text wraps at.
    m_editor->setVerticalScrollBarPolicy(lines > maxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const int height = std::clamp(lines, 1, maxLines) * line + 6;
    if (m_editor->height() != height)
        m_editor->setFixedHeight(height);
}

} // namespace core

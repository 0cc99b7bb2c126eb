/*
 * Fills in the options of a shared dialog for choosing properties and opens it. open replaces
 * missing texts with defaults and, given both content and parent, attaches a filter that
 * recomputes the content's height through contentHeight at each resize of the parent's window.
 */
#include "features/properties/presentation/widgets/shared/property_selection_dialog.h"

#include "core/kit/crafted_dialog.h"
#include "core/kit/kit_theme.h"
#include "i18n/translations.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace properties::PropertySelectionDialog {

namespace {

constexpr char32_t libraryAddCheck = 0xe9b7;

// Keeps the content's height to the rule while its window changes height.
class ContentHeight final : public QObject {
public:
    // Being a child of the content, the filter is destroyed with it and stops watching a window
    // that lives on.
    ContentHeight(QWidget *window, QWidget *content) : QObject(content), m_content(content)
    {
        window->installEventFilter(this);
        apply(window->height());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            apply(static_cast<QWidget *>(watched)->height());
        return QObject::eventFilter(watched, event);
    }

private:
    void apply(int available)
    {
        if (m_content)
            m_content->setFixedHeight(contentHeight(available));
    }

    QPointer<QWidget> m_content;
};

} // namespace

int contentHeight(int available)
{
    const int a = std::max(0, available);
    const int upper = std::max(200, a - 240);
    // std::clamp needs lower not above upper. A height of 460 gives upper 220, so lower drops to
    // 220 and so does the result; 600 gives bounds 240 and 360 and the result 340.
    const int lower = std::min(240, upper);
    return std::clamp(a - 260, lower, upper);
}

core::CraftedDialog *open(QWidget *parent, Options options)
{
    core::CraftedDialogOptions o;
    o.title = options.title.value_or(SlangUtils::tr(QStringLiteral("selectProperties")));
    o.message = options.description.value_or(SlangUtils::tr(QStringLiteral("selectPropertiesDescription")));
    o.icon = libraryAddCheck;
    o.content = options.content;
    o.maxWidth = 520;
    o.contentBackgroundColor = core::KitTheme::current().scaffoldBackground;
    o.confirmText = options.confirmLabel.value_or(QStringLiteral("export"));
    o.cancelText = QStringLiteral("cancel");
    o.confirmEnabled = options.canConfirm;
    o.onConfirm = std::move(options.onConfirm);
    auto *dialog = new core::CraftedDialog(o, parent);
    if (options.content && parent)
        new ContentHeight(parent->window(), options.content);
    core::CraftedDialog::open(dialog, parent, false);
    return dialog;
}

} // namespace properties::PropertySelectionDialog

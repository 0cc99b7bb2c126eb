/*
 * Wraps the property picker in a modal with Cancel and Confirm and hands the chosen row to the
 * caller. Both ways to confirm, the button and the picker's own onChosen, pass the same
 * `confirmable` test and end in the same `finish` closure. The closures keep the address of
 * `session`, so it must outlive the dialog.
 */
#include "features/properties/presentation/pages/records/property_record_property_picker.h"

#include "core/kit/crafted_modal.h"
#include "core/session/user_session.h"
#include "i18n/translations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace properties {

core::CraftedModal *showPropertyRecordPropertyDialog(QWidget *from, PropertyRecordsQuery &query,
    core::UserSession &session, const routing::PageContext &context,
    std::function<void(const pms::PropertyRecordRow &)> onChosen, PropertyRecordPickerSource source)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("propertyRecordPropertyDialog"));
    content->setMinimumHeight(420);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto *picker = new PropertyRecordPropertyPicker(query, session, context, content, std::move(source));
    column->addWidget(picker, 1);
    auto *hint = new QLabel(SlangUtils::tr(QStringLiteral("choosePropertyFirst")), content);
    hint->setWordWrap(true);
    column->addWidget(hint);
    auto *actions = new QHBoxLayout;
    auto *cancel = new QPushButton(SlangUtils::tr(QStringLiteral("cancel")), content);
    cancel->setObjectName(QStringLiteral("property-picker-cancel"));
    cancel->setAccessibleName(cancel->text());
    auto *confirm = new QPushButton(SlangUtils::tr(QStringLiteral("selectProperty")), content);
    confirm->setObjectName(QStringLiteral("property-picker-confirm"));
    confirm->setAccessibleName(confirm->text());
    confirm->setEnabled(false);
    actions->addStretch();
    actions->addWidget(cancel);
    actions->addWidget(confirm);
    column->addLayout(actions);
    const QString signature = session.scopeSignature();
    core::UserSession *watched = &session;
    // Worked out at each call, because both the choice and the signed-in scope can change while
    // the dialog stands open. The signature it compares with is the one taken at opening.
    const auto confirmable = [picker, watched, signature] {
        return picker->selection().has_value() && picker->canSelect(*picker->selection())
            && watched->scopeSignature() == signature;
    };
    picker->onSelected
        = [confirm, confirmable](const pms::PropertyRecordRow &) { confirm->setEnabled(confirmable()); };
    // Another account signed in meanwhile: nothing may be chosen.
    context.keepCurrent(content, {},
        [confirm, confirmable](const routing::PageChange &) { confirm->setEnabled(confirmable()); });
    const auto finish = [content, picker, confirmable, onChosen](bool chosen) {
        // The row is copied before pop(), so it does not depend on the picker once the modal
        // closes. The caller's callback comes last and runs after the modal was told to close.
        const std::optional<pms::PropertyRecordRow> row = picker->selection();
        if (core::CraftedModal *modal = core::CraftedModal::of(content))
            modal->pop();
        if (chosen && row && onChosen)
            onChosen(*row);
    };
    // Activating a row that has nothing below it confirms at once, without the button.
    picker->onChosen = [finish, confirmable](const pms::PropertyRecordRow &) {
        if (confirmable())
            finish(true);
    };
    // Tested again at the click, since the enabled state dates from the last choice or page
    // change.
    QObject::connect(confirm, &QPushButton::clicked, content, [finish, confirmable] {
        if (confirmable())
            finish(true);
    });
    // Closes the modal without calling onChosen, even if a row is selected.
    QObject::connect(cancel, &QPushButton::clicked, content, [finish] { finish(false); });
    core::CraftedModalOptions options;
    options.title = SlangUtils::tr(QStringLiteral("selectProperty"));
    options.maxWidth = 720;
    // The picker's list and tree scroll by themselves.
    options.wrapContentWithScroll = false;
    return core::showCraftedModalBottomSheet(from, content, options);
}

} // namespace properties

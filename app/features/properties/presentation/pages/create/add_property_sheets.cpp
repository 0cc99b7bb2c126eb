/*
 * Opens the modals that create properties: a choice sheet, a form for one property and a sheet for
 * many. The choice leads to either of the other two through the functions below, after closing
 * itself. The sheets live on after the function that opened them has returned, so their callbacks
 * hold widgets through QPointer and test them before use. The bloc has no such guard and must
 * still exist when a callback runs. The form and the bulk sheet report back through callbacks,
 * which look up the modal around them and pop it.
 */
#include "features/properties/presentation/pages/create/add_property_sheets.h"

#include "core/kit/crafted_modal.h"
#include "core/kit/kit_theme.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "features/properties/presentation/pages/create/bulk_create_sheet.h"
#include "features/properties/presentation/pages/details/property_details_page.h"
#include "features/properties/presentation/widgets/forms/add_property_options_sheet.h"
#include "i18n/translations.h"
#include "shared/local_media_picker.h"
#include "shared/navigation_service.h"

#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace properties {

namespace {
constexpr char32_t addHomeIcon = 0xf8eb;
constexpr char32_t infoOutline = 0xe88f;
constexpr char32_t infoFilled = 0xe88e;
} // namespace

// Returns the modal of the choice itself. The sheet opened from it later is not handed back to the
// caller.
core::CraftedModal *showAddPropertyOptions(QWidget *context, catalogue::PropertyBloc &bloc,
    core::PropertyType propertyType, std::optional<QString> parentId, PropertyReader readProperty)
{
    QPointer<QWidget> opener(context);
    // The option callbacks are built before the modal they close exists. They share this holder,
    // so the modal stored in it further down is the one they find when an option is clicked.
    auto holder = std::make_shared<QPointer<core::CraftedModal>>();
    // The callbacks outlive this call, so they copy a pointer to the bloc; copying the bloc itself
    // is not wanted.
    catalogue::PropertyBloc *properties = &bloc;
    // Each option first closes the choice, then opens its own sheet once the choice is gone.
    const auto then = [holder, opener](std::function<void(QWidget *)> next) {
        return [holder, opener, next] {
            if (*holder)
                (*holder)->pop();
            // The zero timer runs on a later pass of the event loop, after the click handler of
            // the closing choice has returned. The opener may be destroyed in between, so it is
            // tested again there.
            QTimer::singleShot(0, [opener, next] {
                if (opener)
                    next(opener);
            });
        };
    };
    auto *sheet = new AddPropertyOptionsSheet(propertyType, parentId,
        then([properties, propertyType, parentId, readProperty](QWidget *at) {
            showSinglePropertyCreateSheet(at, *properties, propertyType, parentId, readProperty);
        }),
        then([properties, propertyType, parentId](QWidget *at) {
            // The sheet type, title and icon of the bulk sheet come from this lookup, so the level
            // created in bulk is bulk.sheetType and not propertyType itself.
            const AddPropertyOptionsSheet::BulkOptionData bulk
                = AddPropertyOptionsSheet::bulkOptionData(propertyType);
            // After a failed batch the user looks at what was saved in the catalogue.
            QPointer<QWidget> from(at);
            // The empty braces stand for onCreated: after a successful batch the sheet just closes
            // and nothing further runs.
            showBulkCreatePropertySheet(
                at, *properties, bulk.sheetType, bulk.title, {}, parentId, bulk.icon, [from] {
                    if (from)
                        NavigationService::instance().navigateToTab(from, 1);
                });
        }));
    core::CraftedModalOptions options;
    options.title = AddPropertyOptionsSheet::title(propertyType);
    options.titleIcon = core::ModalTitleIcon {addHomeIcon};
    options.maxWidth = 760;
    *holder = core::showCraftedModalBottomSheet(context, sheet, options);
    return *holder;
}

core::CraftedModal *showSinglePropertyCreateSheet(QWidget *context, catalogue::PropertyBloc &bloc,
    core::PropertyType propertyType, std::optional<QString> parentId, PropertyReader readProperty)
{
    auto *form
        = new PropertyDetailsPage(bloc, PropertyFormState::forCreate(propertyType, std::move(parentId)));
    form->setObjectName(QStringLiteral("single-property-create-form"));
    form->setMinimumHeight(480);
    form->setPicturePicker(
        propertyPicturePicker(std::make_shared<core::LocalMediaUtility>(systemLocalMediaPicker(form))));
    // An empty reader counts as false, and the form then opens without loading the hierarchy. The
    // reader has to be set before the load is started.
    if (readProperty) {
        form->readProperty = std::move(readProperty);
        form->loadHierarchy();
    }
    QPointer<PropertyDetailsPage> guard(form);
    form->onSaved = [guard](const Property &property) {
        if (!guard)
            return;
        // The saved property travels as the modal's result, so code waiting on the modal can take
        // it from there. The bulk sheet below pops without a value.
        if (core::CraftedModal *modal = core::CraftedModal::of(guard))
            modal->pop(QVariant::fromValue(property));
    };
    core::CraftedModalOptions options;
    // No type is passed, so the title is the same whichever propertyType the form creates.
    options.title = AddPropertyOptionsSheet::title(std::nullopt);
    options.titleIcon = core::ModalTitleIcon {addHomeIcon};
    options.maxWidth = 1100;
    options.wrapContentWithScroll = false;
    return core::showCraftedModalBottomSheet(context, form, options);
}

core::CraftedModal *showBulkCreatePropertySheet(QWidget *context, catalogue::PropertyBloc &bloc,
    core::PropertyType level, const QString &title, std::function<void()> onCreated,
    std::optional<QString> parentId, char32_t titleIcon, std::function<void()> onReviewProperties)
{
    auto *sheet = new BulkCreateSheet(bloc, level, std::move(parentId));
    sheet->setMinimumHeight(420);
    QPointer<BulkCreateSheet> guard(sheet);
    sheet->onCreated = [guard, onCreated] {
        // The guard covers only the closing. The caller's onCreated runs even if the sheet is
        // already gone, so it must not count on the sheet.
        if (guard)
            if (core::CraftedModal *modal = core::CraftedModal::of(guard))
                modal->pop();
        if (onCreated)
            onCreated();
    };
    // Closed first: the catalogue behind it, or the one the opener goes to, shows what was saved.
    sheet->onReviewProperties = [guard, onReviewProperties] {
        if (guard)
            if (core::CraftedModal *modal = core::CraftedModal::of(guard))
                modal->pop();
        // Deferred, unlike onCreated, so that navigation starts after this handler has returned.
        // The timer has no context object, so the callback must check its own widgets, as the one
        // from showAddPropertyOptions does.
        if (onReviewProperties)
            QTimer::singleShot(0, onReviewProperties);
    };
    // The summary toggle: the opposite of what the sheet shows now.
    auto *toggle = new QToolButton;
    toggle->setObjectName(QStringLiteral("bulk-summary-toggle"));
    toggle->setFixedSize(40, 40);
    toggle->setAutoRaise(true);
    QFont iconFont(core::KitIcon::family());
    iconFont.setPixelSize(22);
    toggle->setFont(iconFont);
    const QString summary = SlangUtils::tr(QStringLiteral("summary"));
    toggle->setToolTip(summary);
    toggle->setAccessibleName(summary);
    const auto render = [toggle, guard] {
        // Three states: no value means no visibility has been set on the sheet, and the button is
        // then uncheckable with the outlined icon. False is checkable but unchecked with the same
        // icon; true is checked with the filled one.
        const std::optional<bool> value = guard ? guard->summaryVisibility() : std::nullopt;
        // Checkable comes first, because Qt ignores setChecked on a button that is not checkable.
        toggle->setCheckable(value.has_value());
        toggle->setChecked(value.value_or(false));
        const char32_t icon = value.value_or(false) ? infoFilled : infoOutline;
        toggle->setText(QString::fromUcs4(&icon, 1));
    };
    render();
    QObject::connect(toggle, &QToolButton::clicked, toggle, [guard, render] {
        if (!guard)
            return;
        // Negates showSummary, which gives an answer even while summaryVisibility has none, so the
        // first click already flips what is on screen. Rendering afterwards replaces the check
        // state Qt toggled by itself during the click.
        guard->setSummaryVisibility(!guard->showSummary());
        render();
    });
    core::CraftedModalOptions options;
    options.title = title;
    // Zero, the default, means no title icon.
    if (titleIcon)
        options.titleIcon = core::ModalTitleIcon {titleIcon};
    options.maxWidth = 1100;
    options.wrapContentWithScroll = false;
    options.headerAction = toggle;
    return core::showCraftedModalBottomSheet(context, sheet, options);
}

} // namespace properties

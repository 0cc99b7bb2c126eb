/*
 * Draws the record editor's loading state out of the real form widgets, filled with fixed values,
 * so that it has the shape of the form to come. The constructor prepares the log entries or the
 * hidden owner editors first, because details() hands them to the form it builds. The details and
 * property cards then go into PropertyRecordEditorColumns, which stacks them or sets them side by
 * side by width, and the whole content is faded and wrapped in an AppSkeleton. The options decide
 * which form, icons, subtitles and extra rows appear.
 */
#include "features/properties/presentation/pages/records/property_record_form_skeleton.h"

#include "config/theme/app_theme.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "features/properties/presentation/controllers/property_logs/property_log_entry_controller.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/details/details_label.h"
#include "features/properties/presentation/widgets/forms/property_record_entry_forms.h"
#include "features/properties/presentation/widgets/shared/property_icon_label.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace properties {

namespace {

namespace SkeletonIcon {
constexpr char32_t payments = 0xef63;
constexpr char32_t repair = 0xe869;
constexpr char32_t badge = 0xea67;
constexpr char32_t house = 0xe88a;
constexpr char32_t homeWork = 0xea09;
constexpr char32_t lock = 0xe897;
constexpr char32_t expand = 0xe5cf;
constexpr char32_t back = 0xe5c4;

} // namespace SkeletonIcon

const QString placeholderTitle = QStringLiteral("Record title");
const QString placeholderDescription = QStringLiteral("Record description");

QString skeletonText(const char *key)
{
    return SlangUtils::tr(QLatin1String(key));
}

// The parent owns the editor, and no layout places it here. The explicit hide() keeps it from
// appearing in the parent's corner when the parent is shown.
QLineEdit *skeletonEditor(const QString &text, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->hide();
    return edit;
}

} // namespace

// The order of adding fixes the indices apply() uses for stretch: 0 is the details card, 1 the
// property card. Starting with apply(false) gives m_side and the spacing a defined state before
// the first resize.
PropertyRecordEditorColumns::PropertyRecordEditorColumns(
    QWidget *details, QWidget *property, int stackedGap, QWidget *parent)
    : QWidget(parent), m_details(details), m_property(property), m_stackedGap(stackedGap)
{
    m_layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(details);
    m_layout->addWidget(property);
    apply(false);
}

// The layout is touched just when the width crosses the threshold, not at every resize step. A
// width equal to sideBySideWidth already counts as side by side; one pixel less stacks the cards.
void PropertyRecordEditorColumns::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool side = width() >= sideBySideWidth;
    if (side != m_side)
        apply(side);
}

void PropertyRecordEditorColumns::apply(bool side)
{
    m_side = side;
    m_layout->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_layout->setSpacing(side ? 14 : m_stackedGap);
    // Side by side, the cards share the width 3 to 2 after the gap: 1014 pixels less 14 leaves
    // 1000, so 600 and 400 where their minimum sizes permit. Stacked, both factors return to 0 so
    // that neither card claims spare height by stretch.
    m_layout->setStretch(0, side ? 3 : 0);
    m_layout->setStretch(1, side ? 2 : 0);
    // Top alignment lets the shorter card keep its own height beside the taller one. It has to be
    // cleared again for stacking, where the cards fill their cells.
    m_layout->setAlignment(m_property, side ? Qt::AlignTop : Qt::Alignment());
    m_layout->setAlignment(m_details, side ? Qt::AlignTop : Qt::Alignment());
}

// The entry controller is created for owners too, but is filled and used for logs alone.
PropertyRecordFormSkeleton::PropertyRecordFormSkeleton(const Options &options, QWidget *parent)
    : QWidget(parent), m_options(options),
      m_entries(std::make_unique<catalogue::PropertyLogEntryController>(options.logType, false)),
      m_name(skeletonEditor(QStringLiteral("Owner name"), this)),
      m_email(skeletonEditor(QStringLiteral("owner@example.com"), this)),
      m_phone(skeletonEditor(QStringLiteral("0912345678"), this)),
      m_share(skeletonEditor(QStringLiteral("25"), this))
{
    setObjectName(QStringLiteral("record-form-skeleton"));
    if (options.isLog) {
        // An edit resets the controller from a stored-looking log, a new record from nothing. Both
        // ways must leave at least one entry, since front() is called on the list afterwards.
        if (options.editing) {
            PropertyLog placeholder;
            placeholder.id = QStringLiteral("loading-record");
            placeholder.propertyId = QStringLiteral("loading-property");
            placeholder.logType = options.logType;
            placeholder.title = placeholderTitle;
            placeholder.description = placeholderDescription;
            placeholder.amount = 2500;
            placeholder.createdAt = core::DateTime::local(2026, 1, 1);
            m_entries->reset(placeholder);
        } else {
            m_entries->reset();
        }
        // Placeholders stand as they are in every language.
        const QString id = m_entries->entries().front().id;
        // The id is a copy, so it stays valid while these setters change the entry. They run after
        // both kinds of reset, giving an edit and a new record the same text and amount.
        m_entries->setTitle(id, placeholderTitle);
        m_entries->setDescription(id, placeholderDescription);
        m_entries->setAmount(id, QStringLiteral("2500"));
    }

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(options.embedded ? 4 : 10);
    if (options.embedded) {
        // Drawn to hold the place of an embedded editor's back row; no click is connected to it.
        // The stretch after it keeps it at the left at its own width.
        auto *back = new PropertyActionButton({.label = skeletonText("back"),
                                                  .icon = SkeletonIcon::back,
                                                  .style = PropertyActionStyle::tonal,
                                                  .expand = false,
                                                  .height = 40},
            content);
        back->setObjectName(QStringLiteral("record-skeleton-back"));
        auto *row = new QHBoxLayout;
        row->addWidget(back);
        row->addStretch(1);
        column->addLayout(row);
    }
    // C++ leaves open which of the two builders runs first, so neither may depend on the other.
    // Both parent their card to content, and the columns' layout then takes them over.
    column->addWidget(new PropertyRecordEditorColumns(details(content), property(content), 10, content));
    // Faded, so the placeholders read as the form still coming.
    auto *fade = new QGraphicsOpacityEffect(content);
    // A graphics effect covers a widget together with its children, so this one setting fades both
    // cards and the back row.
    fade->setOpacity(0.4);
    content->setGraphicsEffect(fade);
    auto *skeleton = new core::AppSkeleton(content, true, false, this);
    // Gives assistive technology one translated name for the loading state.
    skeleton->setAccessibleName(skeletonText("loadingContent"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(skeleton);
}

// Defaulted in this file because deleting through the unique_ptr needs the complete
// PropertyLogEntryController type.
PropertyRecordFormSkeleton::~PropertyRecordFormSkeleton() = default;

// The log form works on *m_entries itself, which is why the constructor fills the controller
// before calling this. The owner form gets the four hidden editors instead.
QWidget *PropertyRecordFormSkeleton::details(QWidget *parent)
{
    QWidget *form = nullptr;
    if (m_options.isLog)
        form = new PropertyLogEntryForm(*m_entries, m_options.currency,
            m_options.logType == core::LogType::expense ? settings::defaultExpenseTemplates()
                                                        : settings::defaultIssueTemplates(),
            parent);
    else
        form = new PropertyOwnerEntryForm(m_name, m_email, m_phone, m_share, false, nullptr, parent);
    // logType holds a value for owners as well, so the choices below test isLog first: an owner
    // form with logType expense still gets the badge icon and the "owners" subtitle.
    const bool expense = m_options.logType == core::LogType::expense;
    return new LeaseSection(form,
        {.title = skeletonText("details"),
            .icon = !m_options.isLog ? SkeletonIcon::badge
                : expense            ? SkeletonIcon::payments
                                     : SkeletonIcon::repair,
            .subtitle = skeletonText(!m_options.isLog ? "owners"
                    : expense                         ? "expenses"
                                                      : "issues")},
        parent);
}

QWidget *PropertyRecordFormSkeleton::property(QWidget *parent)
{
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    auto *content = new QWidget(parent);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *tile = new QWidget(content);
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    QLabel *icon = propertyIconLabel(SkeletonIcon::homeWork, 22, s.primary, tile);
    // The fixed square keeps the texts beside it at the same offset whatever the glyph's width.
    icon->setFixedSize(40, 40);
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const bool chosen = m_options.propertyChosen;
    texts->addWidget(
        detailsLabel(chosen ? QStringLiteral("Property name") : skeletonText("choosePropertyFirst"),
            theme.text.titleSmall.withWeight(700), s.onSurface, tile));
    if (chosen)
        texts->addWidget(
            detailsLabel(QStringLiteral("Property type"), theme.text.bodySmall, s.onSurfaceVariant, tile));
    row->addLayout(texts, 1);
    // An embedded editor and an edit both show the property as fixed; a new record on its own page
    // shows the expand icon.
    const bool locked = m_options.embedded || m_options.editing;
    row->addWidget(
        propertyIconLabel(locked ? SkeletonIcon::lock : SkeletonIcon::expand, 20, s.onSurfaceVariant, tile));
    column->addWidget(new LeaseCardSurface(
        tile, {.padding = QMargins(12, 10, 12, 10), .color = s.surfaceContainerHigh}, content));
    // Left alignment keeps the bone at its own width instead of stretching it across the card.
    if (chosen)
        column->addWidget(new core::AppSkeletonBone(180, 32, 10, content), 0, Qt::AlignLeft);
    // A missing choice outranks the lock: embedded without a property shows the lock icon but the
    // "choosePropertyFirst" subtitle. With a property chosen, the same options give
    // "recordPropertyFixed".
    const char *subtitle = !chosen ? "choosePropertyFirst"
        : locked                   ? "recordPropertyFixed"
                                   : "recordPropertyChangeable";
    return new LeaseSection(content,
        {.title = skeletonText("property"), .icon = SkeletonIcon::house, .subtitle = skeletonText(subtitle)},
        parent);
}

} // namespace properties

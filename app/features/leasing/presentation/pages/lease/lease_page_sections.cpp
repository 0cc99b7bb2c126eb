// The sections of the lease page: header, rent schedule, lease details, payment, document and actions.
#include "features/leasing/presentation/pages/lease/lease_page.h"

#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_date_picker.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/expandable_item.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/kit/tile_action_button.h"
#include "features/lease/domain/contract_utils.h"
#include "features/lease/domain/rent_payment_ledger.h"
#include "features/leasing/presentation/widgets/contract_duration.h"
#include "features/leasing/presentation/widgets/lease_details_rows.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/leasing/presentation/widgets/lease_rules.h"
#include "features/leasing/presentation/widgets/rent_shortcuts.h"
#include "features/leasing/presentation/widgets/rental_labels.h"
#include "features/ledger/presentation/widgets/actions/payment_adjustment_dialogs.h"
#include "shared/lease_kit/lease_kit_rules.h"
#include "shared/lease_kit/lease_layout.h"
#include "shared/lease_kit/lease_notices.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace leasing {

using core::DateTime;
using Calendar = core::EthiopianCalendarService;

namespace {

// Gives a plain widget whose layout is a vertical box with no margins. The builders below cast
// `layout()` of such a widget straight to `QVBoxLayout` with `static_cast`, so the layout type
// made here must not change without changing those casts.
QWidget *column(QWidget *parent, int spacing = 8)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return box;
}

// Maps the status to a translation key, not to finished text. The switch names each status without
// a default; `active` leaves it by `break` and shares the last return, so a value outside the
// named ones would read as active too.
QString contractStatusKey(ContractDisplayStatus status)
{
    switch (status) {
    case ContractDisplayStatus::actionRequired:
        return QStringLiteral("contractStatusActionRequired");
    case ContractDisplayStatus::finished:
        return QStringLiteral("contractStatusFinished");
    case ContractDisplayStatus::terminated:
        return QStringLiteral("contractStatusTerminated");
    case ContractDisplayStatus::active:
        break;
    }
    return QStringLiteral("contractStatusActive");
}

} // namespace

// Fills one options struct from the draft, the stored contract and the tenant, then builds the
// widget from it in one go. The optional parts (badge, ledger action) are left unset when their
// data is missing.
QWidget *LeasePage::buildHeader(QWidget *parent)
{
    LeaseEntityOverviewHeader::Options header;
    header.title = m_context.text(QStringLiteral("leaseDetails"));
    header.headingIcon = 0xe873;
    header.backgroundIcon = 0xe873;
    // A stored document marked for removal counts as absent at once, before the page is saved. The
    // contract is tested first, so the later dereference of its url happens only when both exist.
    // `buildDocument` uses the same test, which keeps the header and the document section in
    // agreement.
    const bool hasStored = m_contract && m_contract->governmentContractUrl && !m_draft.removeContract;
    header.media.style = LeaseEntityHeaderStyle::contractDocument;
    // The picked file wins over the stored one: its bytes are passed and the path is left empty.
    // With no picked file the bytes are empty and the path may be set, so the two are never both
    // given.
    header.media.mediaBytes = m_draft.contractFile.value_or(QByteArray());
    header.media.mediaPath
        = !m_draft.contractFile && hasStored ? *m_contract->governmentContractUrl : QString();
    // Picked bytes carry no path to judge by, so their kind comes from the flag kept in the draft
    // beside them. A stored document is judged by its path.
    header.media.forcePdf
        = m_draft.contractFile ? m_draft.contractFileIsPdf : LeaseKitRules::isPdfPath(header.media.mediaPath);
    header.media.mediaBusy = m_pickingContract;
    header.media.placeholderIcon = 0xe873;
    header.media.showAddPlaceholder = !m_draft.contractFile && !hasStored;
    header.media.mediaTooltip
        = m_context.text(m_draft.contractFile || hasStored ? QStringLiteral("previewContractDocument")
                                                           : QStringLiteral("addContractDocument"));
    header.media.onMediaEdit = [this] { pickContractFile(); };
    header.media.onMediaTap = [this] { showContractPreview(); };
    // Joins the trimmed first and last name with one space and skips an empty part, so a tenant
    // with only a first name gets no trailing space. With no tenant, or with both parts blank, the
    // name becomes the "notSet" text.
    QString name;
    if (m_tenant)
        for (const QString &part :
            {m_tenant->tenantFirstName.trimmed(), m_tenant->tenantLastName.value_or(QString()).trimmed()})
            if (!part.isEmpty())
                name += (name.isEmpty() ? QString() : QStringLiteral(" ")) + part;
    if (name.isEmpty())
        name = m_context.text(QStringLiteral("notSet"));
    auto *tenantChip = leaseEntityFeaturedDetail(0xe7fd, m_context.text(QStringLiteral("tenant")), name);
    tenantChip->setObjectName(QStringLiteral("leaseTenantName"));
    tenantChip->setAccessibleName(m_context.text(QStringLiteral("tenant")) + QLatin1Char(' ') + name);
    header.featuredDetails << tenantChip;
    if (m_contract) {
        const QList<lease::PaymentModel> payments = contractPayments();
        // Counts periods, not payments, since one payment can cover several cycles. Only payments
        // with an actual pay date count, and a missing cycle count means one: two paid payments,
        // one for 3 cycles and one with no count, give 4.
        int paidPeriods = 0;
        for (const auto &payment : payments)
            if (payment.actualPayedDate)
                paidPeriods += int(payment.paidForCycle.value_or(1));
        // Held at 1 or more because it divides the months below. A missing agreement, a missing
        // cycle or a stored zero all become 1.
        const int cycle = int(std::max<qint64>(1, m_agreement ? m_agreement->paymentCycle.value_or(1) : 1));
        const int months = lease::ContractUtils::calculateTotalContractMonths(*m_contract);
        // The first argument is the number of whole periods in the contract: 12 months paid every
        // 3 gives 4, which is then set against the paid periods counted above.
        const ContractDisplayStatus status = ContractDisplayStatuses::resolve(
            months / cycle, m_contract->contractEndedOn, paidPeriods, m_contract->contractEndDate);
        const QString statusText = m_context.text(contractStatusKey(status));
        auto *chip = leaseEntityBadge(statusText);
        chip->setObjectName(QStringLiteral("leaseStatus"));
        chip->setAccessibleName(statusText);
        header.badges << chip;
    }
    if (m_options.onNavigateToTab) {
        // The button exists only when the host gave a navigation callback. The callback is tested
        // here at build time and called unchecked on the click.
        auto *ledger
            = new LeaseEntityNavigationAction(0xea19, m_context.text(QStringLiteral("ledger")), parent);
        ledger->setAccessibleName(m_context.text(QStringLiteral("ledger")));
        connect(ledger, &QAbstractButton::clicked, this,
            [this] { m_options.onNavigateToTab(3, m_options.propertyId, m_options.propertyType); });
        header.action = ledger;
    }
    auto *widget = new LeaseEntityOverviewHeader(header, parent);
    widget->setObjectName(QStringLiteral("leaseOverviewHeader"));
    // The header may have no tile, so it is tested before it is named. The tile takes the tooltip
    // as its accessible name, so it says preview or add in step with what a tap offers.
    if (widget->tile()) {
        widget->tile()->setObjectName(QStringLiteral("leaseContractDocument"));
        widget->tile()->setAccessibleName(header.media.mediaTooltip);
    }
    return widget;
}

// Computes the rent ledger afresh on each call and shows its totals, its next due day and its
// periods. It returns null without a contract or agreement, or when the ledger cannot be computed,
// so the caller must cope with having no section. It also relies on `m_loaded` being set whenever
// a contract is.
QWidget *LeasePage::buildSchedule(QWidget *parent)
{
    if (!m_contract || !m_agreement)
        return nullptr;
    const QList<lease::PaymentModel> payments = contractPayments();
    // The loaded data can hold agreements of other contracts; only those of the contract shown go
    // into the ledger.
    QList<lease::Agreement> agreements;
    for (const auto &agreement : m_loaded->agreements)
        if (agreement.contractId == m_contract->contractId)
            agreements.append(agreement);
    // The ledger takes the domain type `Payment`, so the payment models are copied into a list of
    // that type first.
    QList<lease::Payment> records;
    for (const auto &payment : payments)
        records.append(payment);
    // Taken once and used for the ledger, for the split between due and later, and for each
    // status, so the whole section is worked out for the same moment.
    const DateTime now = today();
    const auto ledger = lease::RentalPaymentLedger::calculate(
        agreements, *m_contract, records, {Calendar::isEthiopianCalendar(), now});
    if (!ledger)
        return nullptr;
    // Sums stay in whole minor units and are divided by 100 only for display. That keeps the later
    // test of the remainder against zero exact.
    qint64 paidMinor = 0;
    qint64 dueMinor = 0;
    qint64 remainingMinor = 0;
    std::optional<DateTime> nextDue;
    for (const auto &period : ledger->periods())
        paidMinor += period.paidMinor;
    for (const auto &period : ledger->outstanding()) {
        // The remainder takes in each outstanding period, while the due sum takes only those whose
        // day has come, today included. With 500.00 due yesterday and 500.00 due next month, the
        // remainder is 100000 and the due sum 50000. The next due date is the first later period
        // in the order of `outstanding()`, so it leans on that list running by date.
        remainingMinor += period.remainingMinor();
        if (!dayOf(period.dueDate).isAfter(dayOf(now)))
            dueMinor += period.remainingMinor();
        else if (!nextDue)
            nextDue = period.dueDate;
    }
    const Theme &theme = core::KitTheme::current();
    const lease::RentalViewContext texts {
        m_context.translations(), m_options.settings ? &*m_options.settings : nullptr};
    auto *box = column(parent, 6);
    // Adds one row with the label on the left, stretched to push the amount to the right edge. The
    // accessible name joins both, because the amount alone would not say which total it is. The
    // lambda captures by reference and must not outlive this function.
    const auto line = [&](const QString &key, qint64 minor, QRgb color, const QString &name) {
        auto *row = new QHBoxLayout;
        row->addWidget(
            leaseTextLabel(m_context.text(key), theme.text.bodyMedium, theme.scheme.onSurfaceVariant, box),
            1);
        auto *value = leaseTextLabel(lease::rentalMoney(texts, double(minor) / 100),
            theme.text.titleSmall.withWeight(800), color, box);
        value->setObjectName(name);
        value->setAccessibleName(m_context.text(key) + QLatin1Char(' ') + value->text());
        row->addWidget(value);
        static_cast<QVBoxLayout *>(box->layout())->addLayout(row);
    };
    line(QStringLiteral("totalPaid"), paidMinor, theme.scheme.primary, QStringLiteral("leasePaid"));
    // The amount turns to the error colour only when something is due; a zero keeps the normal
    // text colour.
    line(QStringLiteral("dueNow"), dueMinor, dueMinor > 0 ? theme.scheme.error : theme.scheme.onSurface,
        QStringLiteral("leaseDueNow"));
    line(QStringLiteral("remainingRent"), remainingMinor, theme.scheme.onSurface,
        QStringLiteral("leaseRemaining"));
    if (nextDue)
        box->layout()->addWidget(leaseTextLabel(m_context.text(QStringLiteral("nextDueDate"))
                + QStringLiteral(": ") + Calendar::formatFullDate(*nextDue),
            theme.text.bodySmall, theme.scheme.onSurfaceVariant, box));
    // Every period as the schedule computes it: its days, its status and what it still asks.
    auto *periods = new QGridLayout;
    periods->setHorizontalSpacing(12);
    periods->setVerticalSpacing(4);
    int row = 0;
    for (const auto &period : ledger->periods()) {
        // The status is asked for the same `now` as the totals. Only overdue and paid have a
        // colour of their own; each other status uses the normal text colour.
        const lease::RentalPeriodStatus status = period.status(now);
        const QRgb tone = status == lease::RentalPeriodStatus::overdue ? theme.scheme.error
            : status == lease::RentalPeriodStatus::paid                ? theme.scheme.primary
                                                                       : theme.scheme.onSurface;
        auto *days = leaseTextLabel(
            lease::rentalPeriodLabel(period), theme.text.bodySmall, theme.scheme.onSurface, box);
        auto *state = leaseTextLabel(
            lease::rentalStatusLabel(texts, status), theme.text.labelMedium.withWeight(700), tone, box);
        auto *amount = leaseTextLabel(lease::rentalMoney(texts, double(period.amountDueMinor()) / 100),
            theme.text.bodySmall, theme.scheme.onSurfaceVariant, box);
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        days->setObjectName(QStringLiteral("schedulePeriod"));
        // The first label of the row speaks for all three cells, so days, status and amount are
        // heard together. It is set after the other two labels exist because it reads their text.
        days->setAccessibleName(
            days->text() + QLatin1Char(' ') + state->text() + QLatin1Char(' ') + amount->text());
        periods->addWidget(days, row, 0);
        periods->addWidget(state, row, 1);
        periods->addWidget(amount, row, 2);
        ++row;
    }
    periods->setColumnStretch(0, 1);
    static_cast<QVBoxLayout *>(box->layout())->addLayout(periods);
    LeaseSection::Options options;
    options.title = m_context.text(QStringLiteral("rentSchedule"));
    options.icon = 0xea19;
    auto *section = new LeaseSection(box, options, parent);
    section->setObjectName(QStringLiteral("leaseSchedule"));
    // Every period paid: the landlord chooses what follows.
    const int months = lease::ContractUtils::calculateTotalContractMonths(*m_contract);
    // The length test keeps a contract of no months, which has nothing left to pay either, from
    // counting as fulfilled. A contract that already has an end day recorded gets no prompt, since
    // the choice has been made.
    if (months > 0 && remainingMinor == 0 && !m_contract->contractEndedOn) {
        LeaseNoticeBanner::Options notice;
        notice.icon = 0xe862;
        notice.title = m_context.text(QStringLiteral("contractDurationFulfilled"));
        notice.message = m_context.text(QStringLiteral("pleaseChooseAction"));
        notice.actionTooltip = m_context.text(QStringLiteral("chooseAction"));
        notice.actionIcon = 0xe5c8;
        // Runs on the click, long after this build, so it reads the contract, the agreement and
        // the payments from the page again instead of using the lists above. Both members must
        // still be set by then.
        notice.onAction = [this] {
            m_adjustments->showContractCompletionDialog(
                actionHost(), *m_contract, *m_agreement, contractPayments(), [this] {
                    // Passed to the dialog as its callback; without a navigation callback from the
                    // host the page simply stays where it is.
                    if (m_options.onNavigateToTab)
                        m_options.onNavigateToTab(1, m_options.propertyId, m_options.propertyType);
                });
        };
        auto *banner = new LeaseNoticeBanner(notice, parent);
        banner->setObjectName(QStringLiteral("contractCompletedNotice"));
        if (banner->actionButton())
            banner->actionButton()->setAccessibleName(notice.actionTooltip);
        // Banner and section were made as children of `parent`; adding them to this layout moves
        // them under the wrapper, so the caller gets a single widget in either case.
        auto *both = column(parent, 8);
        both->layout()->addWidget(banner);
        both->layout()->addWidget(section);
        return both;
    }
    return section;
}

// Builds the start date row and the duration or end date row from the draft. The inputs here write
// the draft and then ask for a rebuild, so summaries, hints and the choice of input come from the
// draft and are not patched in place.
QWidget *LeasePage::buildDetails(QWidget *parent)
{
    const Theme &theme = core::KitTheme::current();
    auto *box = column(parent, 0);
    auto *layout = static_cast<QVBoxLayout *>(box->layout());
    // One paid payment is enough to fix the start date. The picker is then disabled, shows another
    // icon and gets a line below it that tells why.
    const bool locked = earliestPaidPayment().has_value();
    const LeaseDetailsRows::Texts texts = [this](const QString &key) { return m_context.text(key); };
    auto *startInput = column(box, 6);
    core::CraftedDatePickerOptions start;
    start.label = m_context.text(QStringLiteral("selectStartDate"));
    // Named by its role; the day it holds reads as its description.
    start.accessibleName = m_context.text(QStringLiteral("contractStartDate"));
    start.selectedDate = m_draft.startDate;
    start.enabled = !locked;
    start.icon = locked ? 0xe897 : 0;
    start.onDateSelected = [this](DateTime picked) {
        // `collect()` runs before the draft is changed, so nothing it stores can override the day
        // just picked. The other handlers on this page keep the same order.
        collect();
        const DateTime day = dayOf(picked);
        m_draft.startDate = day;
        bool ok = false;
        // In duration mode the length is kept and the end moves with the start: a length of "12"
        // puts the end 12 calendar months after the new day. Text that is no number, or not above
        // zero, leaves the end alone. In end date mode the end stays unless it now lies before the
        // start; then it is cleared. An end on the same day stays.
        const int months = m_draft.durationMonths.toInt(&ok);
        if (m_draft.durationMode && ok && months > 0)
            m_draft.endDate = Calendar::addMonths(day, months);
        else if (!m_draft.durationMode && m_draft.endDate && m_draft.endDate->isBefore(day))
            m_draft.endDate.reset();
        // Queued, not called directly: this code runs inside a callback of the picker, which
        // belongs to the section about to be drawn anew. The rebuild waits until the callback has
        // returned to the event loop, and the timer is dropped if the page is destroyed first.
        QTimer::singleShot(0, this, [this] { build(); });
    };
    m_startPicker = core::CraftedDatePicker::single(start, startInput);
    m_startPicker->setObjectName(QStringLiteral("leaseStartDate"));
    startInput->layout()->addWidget(m_startPicker);
    if (locked) {
        auto *notice = leaseTextLabel(m_context.text(QStringLiteral("cannotChangeStartDateWithPayments")),
            theme.text.bodySmall, theme.scheme.onSurfaceVariant, startInput);
        notice->setObjectName(QStringLiteral("leaseStartDateLocked"));
        notice->setWordWrap(true);
        startInput->layout()->addWidget(notice);
    }
    // `detailsRow` appends the row to the layout of `box`, so the order of these calls is the
    // order on screen.
    detailsRow(LeaseDetailsRows::startDate, "contractStartDate", "contractStartDateDescription",
        LeaseDetailsRows::startSummary(texts, m_draft.startDate), 0xe916, startInput, box);

    auto *durationInput = column(box, 8);
    // From here `box` and `layout` mean the inside of the second row, so the toggle, the selector
    // or picker, the hint and the error all land in its input. `box` is set back to the outer
    // column before the row is made.
    layout = static_cast<QVBoxLayout *>(durationInput->layout());
    box = durationInput;
    auto *mode
        = new core::CraftedSegmentedToggle({{true, m_context.text(QStringLiteral("duration")), 0xe425},
                                               {false, m_context.text(QStringLiteral("endDate")), 0xe916}},
            box);
    mode->setObjectName(QStringLiteral("leaseDurationMode"));
    mode->setAccessibleName(m_context.text(QStringLiteral("contractEndDate")));
    // Set before the signal is connected, so showing the current mode does not run the handler and
    // start another rebuild.
    mode->setSelectedValue(m_draft.durationMode);
    connect(mode, &core::CraftedSegmentedToggle::changed, this, [this](const QVariant &value) {
        collect();
        m_draft.durationMode = value.toBool();
        // The end date known so far becomes years and months; it stays until the length changes.
        if (m_draft.durationMode && m_draft.startDate && m_draft.endDate) {
            // Turns the two dates into a total of months, so an end one year and six months after
            // the start becomes "18". Less than a month gives an empty text, which the selector
            // shows as 0. Going the other way, to end date mode, converts nothing.
            const int months = ContractDuration::between(*m_draft.startDate, *m_draft.endDate).total();
            m_draft.durationMonths = months > 0 ? QString::number(months) : QString();
        }
        QTimer::singleShot(0, this, [this] { build(); });
    });
    layout->addWidget(mode);
    // Both are cleared before the mode decides which input is built, so no pointer to an input of
    // an earlier build is left. In duration mode `m_endPicker` stays null, and code that reads it
    // must allow for that.
    m_durationField = nullptr;
    m_endPicker = nullptr;
    if (m_draft.durationMode) {
        bool ok = false;
        const int shown = m_draft.durationMonths.toInt(&ok);
        auto *selector = new ContractDurationSelector(
            ok ? shown : 0,
            [this](int total) {
                // The chosen length sets the end date at once when a start is known. Without a
                // start the length is kept and the end is cleared; picking a start later works it
                // out in the start date handler. A total of zero clears both.
                collect();
                m_draft.durationMonths = total > 0 ? QString::number(total) : QString();
                if (total > 0 && m_draft.startDate)
                    m_draft.endDate = Calendar::addMonths(dayOf(*m_draft.startDate), total);
                else
                    m_draft.endDate.reset();
                QTimer::singleShot(0, this, [this] { build(); });
            },
            box);
        selector->setObjectName(QStringLiteral("leaseDuration"));
        layout->addWidget(selector);
    } else {
        core::CraftedDatePickerOptions end;
        end.label = m_context.text(QStringLiteral("selectEndDate"));
        end.accessibleName = m_context.text(QStringLiteral("contractEndDate"));
        end.selectedDate = m_draft.endDate;
        // The start date is handed over as the first date of the picker. With no start chosen the
        // option stays empty.
        end.firstDate = m_draft.startDate;
        end.onDateSelected = [this](DateTime picked) {
            collect();
            m_draft.endDate = dayOf(picked);
            QTimer::singleShot(0, this, [this] { build(); });
        };
        m_endPicker = core::CraftedDatePicker::single(end, box);
        m_endPicker->setObjectName(QStringLiteral("leaseEndDate"));
        layout->addWidget(m_endPicker);
    }
    auto *hintRow = new QHBoxLayout;
    hintRow->setSpacing(6);
    hintRow->addWidget(new LeaseIconTile(0xe88e, 14, QSize(16, 16), theme.scheme.onSurfaceVariant, 0, 0, box),
        0, Qt::AlignTop);
    auto *hint = leaseTextLabel(m_context.text(m_draft.durationMode ? QStringLiteral("durationModeHint")
                                                                    : QStringLiteral("dateModeHint")),
        theme.text.bodySmall, theme.scheme.onSurfaceVariant, box);
    hint->setObjectName(QStringLiteral("leaseDurationHint"));
    hint->setWordWrap(true);
    hintRow->addWidget(hint, 1);
    layout->addLayout(hintRow);
    // Made empty and hidden, so it takes no room in the layout until it is given a text and shown.
    // The page keeps the pointer because the label is made anew with each build.
    m_durationError = leaseTextLabel(QString(), theme.text.bodySmall, theme.scheme.error, box);
    m_durationError->setObjectName(QStringLiteral("leaseDurationError"));
    m_durationError->hide();
    layout->addWidget(m_durationError);
    // Back to the outer column through the parent given to `column()` above. This must be read
    // before `detailsRow`, which hands the widget over to the row and may change its parent.
    box = static_cast<QWidget *>(durationInput->parent());
    detailsRow(LeaseDetailsRows::duration, "contractEndDate", "contractEndDateDescription",
        LeaseDetailsRows::endSummary(texts, m_draft.durationMode, m_draft.durationMonths, m_draft.endDate),
        0xe422, durationInput, box);
    LeaseSection::Options options;
    options.title = m_context.text(QStringLiteral("leaseDetails"));
    options.icon = 0xe873;
    return new LeaseSection(box, options, parent);
}

// Builds the cycle and rent rows, each followed by a row of shortcuts. The text fields hold the
// values: a shortcut only writes its text into a field, and the field's change signal then updates
// the shortcuts and the folded summaries. Nothing here rebuilds the page, so the field being typed
// in is not replaced.
QWidget *LeasePage::buildPayment(QWidget *parent)
{
    auto *box = column(parent, 0);
    auto *layout = static_cast<QVBoxLayout *>(box->layout());
    const LeaseDetailsRows::Texts texts = [this](const QString &key) { return m_context.text(key); };
    core::CraftedTextFormField::Options cycle;
    cycle.labelText = m_context.text(QStringLiteral("paymentCycle"));
    cycle.hintText = m_context.text(QStringLiteral("enterPaymentCycle"));
    cycle.initialValue = m_draft.paymentCycle;
    cycle.prefixIcon = 0xe863;
    // Whole months from 1 to 12. The group is optional so the field can be emptied while typing;
    // "12" matches, "0" and "13" do not.
    cycle.inputPattern = QStringLiteral("([1-9]|1[0-2])?");
    cycle.suffixText = m_context.text(QStringLiteral("month"));
    m_cycleField = new core::CraftedTextFormField(cycle, nullptr, box);
    m_cycleField->setObjectName(QStringLiteral("leasePaymentCycle"));
    core::ExpandableItem *cycleItem
        = detailsRow(LeaseDetailsRows::paymentCycle, "paymentCycle", "paymentCycleDescription",
            LeaseDetailsRows::cycleSummary(texts, m_draft.paymentCycle), 0xe863, m_cycleField, box);
    RentShortcutRow::Options cycles;
    cycles.values = RentShortcuts::cycleValues();
    cycles.accessibleOf = [](int months) { return rentPaymentFrequencyLabel(months); };
    cycles.keyPrefix = QStringLiteral("payment-frequency");
    cycles.icon = 0xe863;
    // Reads the field at call time, so a typed cycle and one chosen by shortcut are treated alike.
    // Nothing is returned when the text is not a cycle, and the row then has no choice to show.
    cycles.selection = [this]() -> std::optional<QString> {
        if (const auto months = RentShortcuts::cycleOf(m_cycleField ? m_cycleField->text() : QString()))
            return rentPaymentFrequencyLabel(*months);
        return std::nullopt;
    };
    // An empty value means the choice was taken back, and it clears the field.
    cycles.onSelected = [this](std::optional<int> months) {
        if (m_cycleField)
            m_cycleField->setText(months ? QString::number(*months) : QString());
    };
    auto *cycleRow = new RentShortcutRow(cycles, box);
    cycleRow->setObjectName(QStringLiteral("payment-frequency-choices"));
    layout->addWidget(cycleRow);
    // Built from a pointer to the settings, or null when there are none. The closures below keep
    // copies of this context, so the settings must stay in place as long as the fields and
    // shortcut rows can call them.
    const lease::RentalViewContext money {
        m_context.translations(), m_options.settings ? &*m_options.settings : nullptr};
    core::CraftedTextFormField::Options rent;
    rent.labelText = m_context.text(QStringLiteral("rentAmountPerPeriod"));
    rent.hintText = m_context.text(QStringLiteral("enterRentPrice"));
    rent.initialValue = m_draft.rentPrice;
    rent.prefixIcon = 0xe227;
    rent.suffixText = lease::rentalCurrencyCode(money);
    m_rentField = new core::CraftedTextFormField(rent, nullptr, box);
    m_rentField->setObjectName(QStringLiteral("leaseRentPrice"));
    // Shared by the first summary and by the later updates while typing, so both format the amount
    // in the same way. It captures copies because it outlives this function inside a signal
    // connection.
    const auto rentSummary = [texts, money](const QString &typed) {
        return LeaseDetailsRows::rentSummary(
            texts, typed, [money](double value) { return lease::rentalMoney(money, value); });
    };
    core::ExpandableItem *rentItem = detailsRow(LeaseDetailsRows::rentPrice, "rentAmountPerPeriod",
        "rentPriceDescription", rentSummary(m_draft.rentPrice), 0xe227, m_rentField, box);
    RentShortcutRow::Options prices;
    prices.values = RentShortcuts::rentValues();
    prices.labelOf = [](int value) { return rentPriceChoiceLabel(value); };
    prices.accessibleOf = [money](int value) { return lease::rentalMoney(money, value); };
    prices.keyPrefix = QStringLiteral("rent-price");
    prices.icon = 0xe227;
    prices.selection = [this]() -> std::optional<QString> {
        // Parses the typed text to minor units; text that does not parse, zero and negative
        // amounts count as no choice. The amount is divided by 100 for the label.
        const auto rent = parseMoneyMinor(m_rentField ? m_rentField->text() : QString());
        if (!rent || *rent <= 0)
            return std::nullopt;
        QString label = lease::rentalAmountText(double(*rent) / 100);
        // When the cycle field holds a valid cycle, its label follows the amount in lower case;
        // otherwise the amount stands alone.
        if (const auto months = RentShortcuts::cycleOf(m_cycleField ? m_cycleField->text() : QString()))
            label += QLatin1Char(' ') + rentPaymentFrequencyLabel(*months).toLower();
        return label;
    };
    prices.onSelected = [this](std::optional<int> value) {
        if (m_rentField)
            m_rentField->setText(value ? lease::rentalAmountText(*value) : QString());
    };
    auto *priceRow = new RentShortcutRow(prices, box);
    priceRow->setObjectName(QStringLiteral("rent-price-choices"));
    layout->addWidget(priceRow);
    // The fields are the state of the rows: each change of either shows the chips or the choice.
    for (core::CraftedTextFormField *field : {m_cycleField.data(), m_rentField.data()})
        connect(field, &core::CraftedTextFormField::textChanged, box, [cycleRow, priceRow] {
            // Both rows are refreshed whichever field changed, because the label of the price row
            // also names the payment cycle.
            cycleRow->refresh();
            priceRow->refresh();
        });
    // A folded row reads what its field holds now.
    connect(m_cycleField, &core::CraftedTextFormField::textChanged, cycleItem,
        [cycleItem, texts](
            const QString &typed) { cycleItem->setValue(LeaseDetailsRows::cycleSummary(texts, typed)); });
    // The row is the context of the connection, so the update ends with the row even if the field
    // were to live longer.
    connect(m_rentField, &core::CraftedTextFormField::textChanged, rentItem,
        [rentItem, rentSummary](const QString &typed) { rentItem->setValue(rentSummary(typed)); });
    LeaseSection::Options options;
    options.title = m_context.text(QStringLiteral("paymentDetails"));
    options.icon = 0xe8a1;
    return new LeaseSection(box, options, parent);
}

// Shows the state of the contract document with its pick and remove actions. The picked file comes
// first, then the stored one, then "notSet"; label, state and remove text all follow that order.
QWidget *LeasePage::buildDocument(QWidget *parent)
{
    const Theme &theme = core::KitTheme::current();
    const bool hasStored = m_contract && m_contract->governmentContractUrl && !m_draft.removeContract;
    QString state = m_context.text(QStringLiteral("notSet"));
    if (m_draft.contractFile)
        state = m_context.text(QStringLiteral("selected"));
    else if (hasStored)
        state = m_context.text(QStringLiteral("uploaded"));
    auto *preview
        = leaseTextLabel(m_context.text(QStringLiteral("governmentContract")) + QStringLiteral(": ") + state,
            theme.text.bodyMedium, theme.scheme.onSurface, parent);
    preview->setObjectName(QStringLiteral("leaseDocumentState"));
    // One short line: a wrapping label centred in the box would take a narrow width and break it.
    preview->setWordWrap(false);
    preview->setAlignment(Qt::AlignCenter);
    preview->setAccessibleName(preview->text());
    LeaseFileInput::Options input;
    input.preview = preview;
    input.pickLabel
        = m_context.text(m_draft.contractFile || hasStored ? QStringLiteral("replaceContractDocument")
                                                           : QStringLiteral("addContractDocument"));
    input.onPick = [this] { pickContractFile(); };
    input.previewTappable = true;
    input.hasFile = m_draft.contractFile || hasStored;
    input.busy = m_pickingContract;
    input.enabled = !m_processing;
    // A picked document is dropped (the stored one, if any, stays); a stored one is deleted on save.
    input.removeLabel
        = m_context.text(m_draft.contractFile ? QStringLiteral("cancel") : QStringLiteral("delete"));
    input.removeIsDestructive = !m_draft.contractFile;
    // With both a stored and a picked document, the first removal drops the picked one and the
    // state goes back to "uploaded". A second removal marks the stored one, and the state becomes
    // "notSet". The PDF flag is cleared with the file it describes.
    input.onRemove = [this] {
        collect();
        if (m_draft.contractFile) {
            m_draft.contractFile.reset();
            m_draft.contractFileIsPdf = false;
        } else {
            m_draft.removeContract = true;
        }
        QTimer::singleShot(0, this, [this] { build(); });
    };
    auto *file = new LeaseFileInput(input, parent);
    file->setObjectName(QStringLiteral("leaseDocument"));
    // Named, so the focus finds them again in the section drawn anew.
    if (file->pickButton()) {
        file->pickButton()->setObjectName(QStringLiteral("leaseDocumentPick"));
        file->pickButton()->setAccessibleName(input.pickLabel);
    }
    if (file->removeButton()) {
        file->removeButton()->setObjectName(QStringLiteral("leaseDocumentRemove"));
        file->removeButton()->setAccessibleName(input.removeLabel);
    }
    auto *box = column(parent, 0);
    detailsRow(LeaseDetailsRows::governmentContract, "governmentContract", "governmentContractDescription",
        LeaseDetailsRows::documentSummary([this](const QString &key) { return m_context.text(key); },
            bool(m_draft.contractFile), hasStored),
        0xe873, file, box);
    LeaseSection::Options options;
    options.title = m_context.text(QStringLiteral("governmentContract"));
    options.icon = 0xe2c7;
    return new LeaseSection(box, options, parent);
}

// Makes one foldable row around `input`, appends it to `parent` and records it under `key`. The
// parent must already have a layout, as those from `column()` do. The row is returned so that a
// caller can update its summary later.
core::ExpandableItem *LeasePage::detailsRow(const QString &key, const char *title, const char *description,
    const QString &summary, char32_t icon, QWidget *input, QWidget *parent)
{
    core::ExpandableItem::Options o;
    o.title = m_context.text(QString::fromLatin1(title));
    o.description = m_context.text(QString::fromLatin1(description));
    o.value = summary;
    o.icon = icon;
    o.input = input;
    // The fold state lives in the page, not in the row, so it survives a rebuild. A key not seen
    // before starts folded.
    o.initiallyExpanded = m_expandedItems.value(key, false);
    o.showDivider = true;
    auto *item = new core::ExpandableItem(o, parent);
    // Spaces are taken out of the key only for the object name; the maps keep the key as it is.
    item->setObjectName(QStringLiteral("leaseRow-") + QString(key).remove(QLatin1Char(' ')));
    // Records each change by the user for the next build and brings the label of the expand button
    // in line. The key is captured by copy because the reference passed in may be gone by then.
    connect(item, &core::ExpandableItem::expansionChanged, this, [this, key](bool open) {
        m_expandedItems[key] = open;
        relabelExpandAll();
    });
    // Replaces the entry of an earlier build under the same key, so `openRow` reaches the row now
    // on screen.
    m_rows.insert(key, item);
    parent->layout()->addWidget(item);
    return item;
}

// Builds the bar with the button for more or fewer fields on the left and the one for folding on
// the right. Both handlers change page state and queue a rebuild.
QWidget *LeasePage::buildFormTools(QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("leaseFormTools"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 2);
    const auto tool = [bar](const QString &label, char32_t icon, const QString &name) {
        core::TileActionButton::Options o;
        o.label = label;
        o.icon = icon;
        o.height = 34;
        auto *button = new core::TileActionButton(o, bar);
        button->setObjectName(name);
        button->setAccessibleName(label);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return button;
    };
    auto *more = tool(m_context.text(m_showMoreFields ? QStringLiteral("less") : QStringLiteral("more")),
        m_showMoreFields ? 0xe316 : 0xe313, QStringLiteral("leaseShowMore"));
    connect(more, &QAbstractButton::clicked, this, [this] { onToggleShowMore(); });
    const bool all = areAllExpanded();
    // Kept by the page so `relabelExpandAll` can change the text when a single row is opened or
    // folded, without a rebuild.
    m_expandAll = tool(m_context.text(all ? QStringLiteral("collapse") : QStringLiteral("expand")),
        all ? 0xe5d6 : 0xe5d7, QStringLiteral("leaseExpandAll"));
    connect(m_expandAll, &QAbstractButton::clicked, this, [this] { onToggleExpandAll(); });
    row->addWidget(more);
    row->addStretch(1);
    row->addWidget(m_expandAll);
    return bar;
}

// Looks only at the rows that the more or less choice makes visible, so a hidden folded row does
// not count. A key with no recorded state counts as folded.
bool LeasePage::areAllExpanded() const
{
    const QStringList keys = LeaseDetailsRows::visibleKeys(m_showMoreFields);
    return std::ranges::all_of(
        keys, [this](const QString &key) { return m_expandedItems.value(key, false); });
}

// Can be called while there is no expand button yet, hence the null test.
void LeasePage::relabelExpandAll()
{
    if (!m_expandAll)
        return;
    m_expandAll->setLabel(
        m_context.text(areAllExpanded() ? QStringLiteral("collapse") : QStringLiteral("expand")));
}

void LeasePage::onToggleExpandAll()
{
    // Decided once, before the states change: if even one visible row is folded, all are opened,
    // and only when all are open does the press fold them. Asking again inside the loop could
    // change the answer halfway.
    const bool target = !areAllExpanded();
    collect();
    for (const QString &key : LeaseDetailsRows::visibleKeys(m_showMoreFields))
        m_expandedItems[key] = target;
    // Folding every row keeps the card itself open.
    m_expandedItems[LeaseDetailsRows::card] = true;
    QTimer::singleShot(0, this, [this] { build(); });
}

// Showing more also unfolds the document row, so the press reveals its content at once. Showing
// less leaves that row's recorded state alone.
void LeasePage::onToggleShowMore()
{
    collect();
    m_showMoreFields = !m_showMoreFields;
    if (m_showMoreFields)
        m_expandedItems[LeaseDetailsRows::governmentContract] = true;
    m_expandedItems[LeaseDetailsRows::card] = true;
    QTimer::singleShot(0, this, [this] { build(); });
}

// Works whether or not the row is on screen. The state is recorded first, so a row that does not
// exist yet opens when it is next built; an existing one opens right away without a rebuild.
void LeasePage::openRow(const QString &key)
{
    m_expandedItems[key] = true;
    if (core::ExpandableItem *row = m_rows.value(key))
        row->setExpanded(true);
    relabelExpandAll();
}

// Builds the action bar from the mode and the contract. A contract being edited that has not ended
// gets an end action, renew and extend; the main button is there in each mode and reads save or
// create.
QWidget *LeasePage::buildActions(QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("leaseActions"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, leasePhoneBarRoom(this));
    row->setSpacing(8);
    const bool active = m_mode == Mode::edit && m_contract && !m_contract->contractEndedOn;
    // Cleared first because the bar may have no end action this time, and the page must not keep a
    // pointer to the button of an earlier bar.
    m_endAction = nullptr;
    // The key serves both as translation key and as object name. Callers that need a fixed name
    // set it again afterwards: the main button is `saveLease` whether its key is "save" or
    // "create".
    const auto action = [&](const char *key, char32_t icon, bool destructive, std::function<void()> run) {
        auto *button = new LeaseDetailsEditorAction(
            m_context.text(QString::fromLatin1(key)), icon, destructive, std::move(run), bar);
        button->setObjectName(QString::fromLatin1(key));
        return button;
    };
    if (active) {
        // A contract with a paid payment can only be terminated here; one without can be deleted.
        // Either button goes into `m_endAction`, so the rest of the page need not know which it
        // is.
        if (earliestPaidPayment()) {
            m_endAction = action("terminateLease", 0xe5c9, true, [this] { terminateContract(); });
            row->addWidget(m_endAction);
        } else {
            auto *remove = action("deleteContract", 0xe872, true, [this] {
                // The click only opens a question; `deleteContract` runs from the confirm
                // callback, so cancelling changes nothing.
                core::CraftedDialogOptions options;
                options.title = m_context.text(QStringLiteral("deleteContract"));
                options.message = m_context.text(QStringLiteral("deleteContractConfirmation"));
                options.confirmText = m_context.text(QStringLiteral("delete"));
                options.cancelText = m_context.text(QStringLiteral("cancel"));
                options.icon = 0xe872;
                options.accentColor = core::KitTheme::current().scheme.error;
                options.onConfirm = [this] { deleteContract(); };
                core::CraftedDialog::open(new core::CraftedDialog(options, this), this, true);
            });
            m_endAction = remove;
            row->addWidget(remove);
        }
        auto *renew = action("renew", 0xe863, false, [this] { renewContract(); });
        renew->setObjectName(QStringLiteral("renewContract"));
        row->addWidget(renew);
        auto *extend = action("extend", 0xe8b5, false, [this] { extendContract(); });
        extend->setObjectName(QStringLiteral("extendContract"));
        row->addWidget(extend);
    }
    row->addStretch();
    const bool editing = m_mode == Mode::edit;
    auto *main
        = action(editing ? "save" : "create", editing ? 0xe161 : 0xe147, false, [this] { saveLease(); });
    main->setObjectName(QStringLiteral("saveLease"));
    main->setDefault(true);
    row->addWidget(main);
    m_mainAction = main;
    // Comes last, once both action pointers refer to the new buttons, so a bar rebuilt during a
    // running operation takes over the busy state.
    applyBusy();
    return bar;
}

} // namespace leasing

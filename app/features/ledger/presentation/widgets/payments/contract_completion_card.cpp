/*
 * Shows what can follow once a contract's term is paid, or earlier from a compact button: finish
 * or terminate, extend, renew, or start a new lease. Each choice travels as an index from a button
 * of the full card to run(), directly or as the answer of a bottom sheet, and run() calls the
 * matching callback of the options. Extending without a host callback opens a second sheet, whose
 * content checks a new total length or end date before it answers. Callbacks chosen in a sheet run
 * after it has closed, and m_sheetOpen with sheetClosed tells the host when the card is no longer
 * needed by a sheet. Widgets are rebuilt whole when the language or a choice changes, so the state
 * lives in members and not in the widgets.
 */
#include "features/ledger/presentation/widgets/payments/contract_completion_card.h"

#include "config/theme/app_theme_extensions.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_date_picker.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/details_card.h"
#include "core/kit/kit_theme.h"
#include "features/leasing/presentation/widgets/contract_duration.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/ledger/presentation/widgets/payments/payment_icons.h"
#include "features/ledger/presentation/widgets/payments/payment_workflow.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace lease {

namespace {

QLabel *wrappedLabel(const QString &text, core::StyleOf style, core::ColorOf color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    core::followTextLook(label, std::move(style), std::move(color));
    return label;
}

// The name is the object name by which the button can be found, while the text is also what a
// screen reader says. A null variant leaves kitVariant unset, so the button keeps the default
// look.
QPushButton *actionButton(const QString &text, const QString &name, const char *variant, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setMinimumHeight(40);
    if (variant)
        button->setProperty("kitVariant", QString::fromLatin1(variant));
    return button;
}

// Stands in for Options::now when the host gives none.
core::DateTime clockNow()
{
    return core::EthiopianCalendarService::clock().now().toLocal();
}

} // namespace

// The same time of day on the next local date: 31 March 15:30 gives 1 April 15:30. Stepping the
// date instead of adding 24 hours keeps the clock time when the clocks change between the two
// days.
core::DateTime nextCalendarDay(const core::DateTime &day)
{
    const core::DateTime local = day.toLocal();
    const QDate next = local.date().addDays(1);
    const qint64 time = local.timeOfDayMicros();
    // The time of day is split into its parts from one count of microseconds: 15:30 is
    // 55,800,000,000, which gives 15 hours, then 930 minutes, of which % 60 leaves 30.
    const core::DateTime moved = core::DateTime::local(next.year(), next.month(), next.day(),
        int(time / core::DateTime::microsPerHour), int(time / core::DateTime::microsPerMinute % 60),
        int(time / core::DateTime::microsPerSecond % 60), int(time / core::DateTime::microsPerMilli % 1000),
        int(time % 1000));
    // The result keeps the form of the input: a UTC moment comes back in UTC, though the day was
    // counted in local time.
    return day.isUtc() ? moved.toUtc() : moved;
}

// The first day an extension may end on, always one day past a reference. A recorded end date wins
// over the length: an end on 30 June gives 1 July whatever totalMonths says.
core::DateTime extendMinimumDate(const core::DateTime &startDate,
    const std::optional<core::DateTime> &endDate, int totalMonths, const core::DateTime &now)
{
    if (endDate)
        return nextCalendarDay(*endDate);
    // With neither an end date nor a length there is no term to count from, so the earliest choice
    // is tomorrow.
    if (totalMonths < 1)
        return nextCalendarDay(now);
    // Without an end date the term's end is worked out from its start and length, then moved on by
    // a day like a recorded one.
    return nextCalendarDay(core::EthiopianCalendarService::addMonths(startDate, totalMonths));
}

// With 12 months the text reads as the fulfilled message, " (12 months)", ". " and the request to
// choose. A length below 1 means it is unknown, and the bracket is left out.
QString contractFulfilmentMessage(const RentalViewContext &context, int totalMonths)
{
    QString text = context.text(QStringLiteral("contractDurationFulfilled"));
    if (totalMonths >= 1)
        text += QStringLiteral(" (") + QString::number(totalMonths) + QLatin1Char(' ')
            + context.text(QStringLiteral("months")) + QLatin1Char(')');
    return text + QStringLiteral(". ") + context.text(QStringLiteral("pleaseChooseAction"));
}

// The row layout is made once here, and build() only empties and refills it. It must exist before
// the first build(), which casts layout() to QHBoxLayout without a check.
ContractCompletionCard::ContractCompletionCard(RentalViewContext context, Options options, QWidget *parent)
    : QWidget(parent), m_context(context), m_options(std::move(options))
{
    setObjectName(QStringLiteral("contract-completion-card"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
    // A language chosen while it is shown: drawn again, the keyboard where it was.
    onRentalTextsChanged(this, [this] {
        m_context = m_context.inLanguageShown();
        const leasing::LeaseFocusMemory focus = leasing::LeaseFocusMemory::capture(this);
        build();
        focus.restore(this);
    });
}

void ContractCompletionCard::build()
{
    auto *row = static_cast<QHBoxLayout *>(layout());
    leasing::leaseClearLayout(row);
    // The compact form shows one button that opens the actions in a sheet, and returns before the
    // full card is made.
    if (m_options.compact) {
        auto *button = actionButton(m_context.text(QStringLiteral("actions")),
            QStringLiteral("completion-actions"), "outlined", this);
        connect(button, &QPushButton::clicked, this, [this] { showActionPicker(); });
        // In a header the button sits flush, as the header does its own spacing. Elsewhere it gets
        // side margins and a stretch before it, which pushes it to the end of the row.
        row->setContentsMargins(m_options.headerAction ? QMargins() : QMargins(8, 0, 8, 0));
        if (!m_options.headerAction)
            row->addStretch(1);
        row->addWidget(button);
        return;
    }
    row->setContentsMargins(8, 0, 8, 0);
    row->addWidget(fullCard(m_context, m_options, [this](int action) { run(action); }));
}

// Used both in the card itself and in the picker sheet, so it takes everything it needs as
// arguments and reports a press only through choose. The card passes run(), the sheet passes a
// function that closes it with the answer.
QWidget *ContractCompletionCard::fullCard(
    const RentalViewContext &context, const Options &options, const std::function<void(int)> &choose)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    if (options.durationFulfilled) {
        auto *message = wrappedLabel(
            contractFulfilmentMessage(context, options.totalMonths),
            [](const Theme &t) { return t.text.bodyMedium; },
            [](const Theme &t) { return t.scheme.onSurface; }, body);
        message->setObjectName(QStringLiteral("completion-message"));
        message->setContentsMargins(8, 4, 8, 8);
        column->addWidget(message);
    }
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    // Only the label and object name of the first button depend on whether the term is fulfilled.
    // Either way it sends index 0, which run() hands to onFinish.
    const QString first
        = options.durationFulfilled ? QStringLiteral("finish") : QStringLiteral("terminateLease");
    // The order is a contract with run(): the position in this array is the action number its
    // switch reads. Moving an entry here without moving its case would make a button do another
    // one's work.
    const std::array<std::pair<QString, const char *>, 4> actions {{
        {first, "outlined"},
        {QStringLiteral("extend"), "outlined"},
        {QStringLiteral("renew"), "outlined"},
        {QStringLiteral("newLease"), nullptr},
    }};
    for (int i = 0; i < 4; ++i) {
        auto *button = actionButton(context.text(actions[std::size_t(i)].first),
            QStringLiteral("completion-") + actions[std::size_t(i)].first, actions[std::size_t(i)].second,
            body);
        QObject::connect(button, &QPushButton::clicked, body, [choose, i] { choose(i); });
        // Two columns, filled row by row: index 2 goes to row 1, column 0.
        grid->addWidget(button, i / 2, i % 2);
    }
    column->addLayout(grid);
    core::DetailsCardSection section;
    if (options.showHeader) {
        section.title = context.text(QStringLiteral("contractDurationCompleted"));
        section.icon = PaymentIcon::assignmentDone;
    }
    section.children = {body};
    return new core::DetailsCard({.section = section});
}

// Takes the index of the pressed button in fullCard(). An action without a callback does nothing,
// except extending, which falls back to the card's own sheet.
void ContractCompletionCard::run(int action)
{
    switch (action) {
    case 0:
        if (m_options.onFinish)
            m_options.onFinish();
        break;
    case 1:
        if (m_options.onExtend)
            m_options.onExtend();
        else
            showExtendOptions();
        break;
    case 2:
        if (m_options.onRenew)
            m_options.onRenew();
        break;
    // Index 3, the new lease, is the one fullCard() sends here.
    default:
        if (m_options.onNewLease)
            m_options.onNewLease();
    }
}

void ContractCompletionCard::showActionPicker()
{
    // The picker's card answers with the action; the sheet is gone before it runs.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("completion-action-picker"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    Options full = m_options;
    // The sheet has a title of its own, so the card inside goes without its header. Only this copy
    // changes; the card's own options stay as they are.
    full.showHeader = full.compact = full.headerAction = false;
    QPointer<ContractCompletionCard> self(this);
    QPointer<QWidget> guard(content);
    // The sheet is looked up from its content at the moment of the press. The guard turns a press
    // after the content is gone into nothing.
    const auto choose = [guard](int action) {
        if (guard)
            if (core::CraftedModal *modal = core::CraftedModal::of(guard))
                modal->pop(QVariant(action));
    };
    column->addWidget(fullCard(m_context, full, choose));
    core::CraftedModalOptions sheet;
    sheet.title = m_context.text(QStringLiteral("actions"));
    sheet.titleIcon = core::ModalTitleIcon {PaymentIcon::tune};
    core::CraftedModal *modal = core::showCraftedModalBottomSheet(this, content, sheet);
    if (!modal)
        return;
    // Drawn again in a language chosen while it is shown.
    onRentalTextsChanged(content, [content, column, modal, full, choose, texts = m_context] {
        // Works from the copies captured when the sheet opened, not from the card. The same choose
        // is passed again, so the new buttons still answer this sheet.
        const RentalViewContext shown = texts.inLanguageShown();
        leasing::leaseRetitleModal(modal, shown.text(QStringLiteral("actions")));
        const leasing::LeaseFocusMemory focus = leasing::LeaseFocusMemory::capture(content);
        leasing::leaseClearLayout(column);
        column->addWidget(fullCard(shown, full, choose));
        focus.restore(content);
    });
    // Set only once a sheet really exists. If none could be shown, the early return above leaves
    // the flag alone and no sheetClosed follows.
    m_sheetOpen = true;
    // The card and the sheet are passed as arguments, not captured: arguments are copied into the
    // coroutine's frame, while captures would vanish with this temporary lambda at the first
    // suspension.
    std::ignore = [](QPointer<ContractCompletionCard> self, core::CraftedModal *modal) -> QCoro::Task<> {
        auto closing = modal->result();
        const std::optional<QVariant> answer = co_await std::move(closing);
        // The card may have been destroyed while the sheet was open, and then there is nobody to
        // act or to signal.
        if (!self)
            co_return;
        // Cleared before run(), because extending may open the next sheet and set the flag again.
        // Clearing it afterwards would hide that sheet.
        self->m_sheetOpen = false;
        // Without an answer no action runs, but sheetClosed is still sent.
        if (answer)
            self->run(answer->toInt());
        // The callback may have destroyed the card, so it is checked again. When the extend sheet
        // has just opened, the flag is set and the signal is left to that sheet's onDismissed, so
        // the host doesn't replace the card under it.
        if (self && !self->m_sheetOpen)
            emit self->sheetClosed();
    }(self, modal);
}

// The content's callbacks only write down the choice and close the sheet. The host's handler is
// called from onDismissed, which reads the shared answer.
void ContractCompletionCard::showExtendOptions()
{
    struct Answer {
        std::optional<int> months;
        std::optional<core::DateTime> date;
    };
    // Shared, because both the content's callbacks and onDismissed hold it and the content may go
    // first. It stays empty when the sheet is dismissed without a confirmed choice, and then no
    // handler runs.
    auto answer = std::make_shared<Answer>();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    QPointer<QWidget> guard(content);
    const auto close = [guard] {
        if (guard)
            if (core::CraftedModal *modal = core::CraftedModal::of(guard))
                modal->pop(QVariant(true));
    };
    column->addWidget(new ExtendOptionsContent(m_context,
        {.durationPreferred = m_options.durationPreferred,
            .totalMonths = m_options.totalMonths,
            .startDate = m_options.startDate,
            .endDate = m_options.endDate,
            .now = m_options.now ? m_options.now() : clockNow(),
            .onExtendByDuration =
                [answer, close](int months) {
                    answer->months = months;
                    close();
                },
            .onExtendToDate =
                [answer, close](core::DateTime date) {
                    answer->date = date;
                    close();
                }}));
    core::CraftedModalOptions sheet;
    sheet.title = m_context.text(QStringLiteral("extendContract"));
    sheet.titleIcon = core::ModalTitleIcon {PaymentIcon::moreTime};
    sheet.padding = QMargins(16, 16, 16, 16);
    QPointer<ContractCompletionCard> self(this);
    sheet.onDismissed = [self, answer] {
        // The handler runs once the sheet is gone, so it may open a sheet of its own.
        if (!self)
            return;
        self->m_sheetOpen = false;
        // A copy, so the handler being called stays alive even if it causes the card to be
        // destroyed. For the same reason the card is checked again before the signal.
        const Options o = self->m_options;
        if (answer->months && o.onExtendByDuration)
            o.onExtendByDuration(*answer->months);
        else if (answer->date && o.onExtendToDate)
            o.onExtendToDate(*answer->date);
        if (self)
            emit self->sheetClosed();
    };
    core::CraftedModal *modal = core::showCraftedModalBottomSheet(this, content, sheet);
    if (!modal)
        return;
    m_sheetOpen = true;
    // Only the title is renewed here, since ExtendOptionsContent redraws its own texts.
    onRentalTextsChanged(content, [modal, texts = m_context] {
        leasing::leaseRetitleModal(modal, texts.inLanguageShown().text(QStringLiteral("extendContract")));
    });
}

// The initialisers read m_options because the options parameter has been moved from. Members are
// initialised in the order of their declaration, so m_options must be declared before m_minimum,
// m_useDuration and m_selectedTotalMonths. The minimum is fixed here and outlasts every rebuild.
ExtendOptionsContent::ExtendOptionsContent(RentalViewContext context, Options options, QWidget *parent)
    : QWidget(parent), m_context(context), m_options(std::move(options)),
      m_minimum(
          extendMinimumDate(m_options.startDate, m_options.endDate, m_options.totalMonths, m_options.now)),
      m_useDuration(m_options.durationPreferred), m_selectedTotalMonths(m_options.totalMonths)
{
    setObjectName(QStringLiteral("extend-options"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
    // A language chosen while it is shown: its texts again, with the choice and the keyboard kept.
    onRentalTextsChanged(this, [this] {
        m_context = m_context.inLanguageShown();
        const leasing::LeaseFocusMemory focus = leasing::LeaseFocusMemory::capture(this);
        rebuild();
        focus.restore(this);
    });
}

// The singular is for exactly 1; 0 takes the plural word.
QString ExtendOptionsContent::monthsText(int months) const
{
    return QString::number(months) + QLatin1Char(' ')
        + m_context.text(months == 1 ? QStringLiteral("month") : QStringLiteral("months"));
}

// Switching keeps the chosen total and date, so going back shows them again. Only the error goes,
// as it belonged to the other mode.
void ExtendOptionsContent::setDurationMode(bool duration)
{
    if (duration == m_useDuration)
        return;
    m_useDuration = duration;
    m_errorKey.reset();
    rebuild();
}

// The new length of the whole contract, not the months to add: for a contract of 12 months, 18
// means six more.
void ExtendOptionsContent::setSelectedTotalMonths(int months)
{
    m_selectedTotalMonths = months;
    m_errorKey.reset();
    rebuild();
}

void ExtendOptionsContent::setSelectedDate(const core::DateTime &date)
{
    m_selectedDate = date;
    m_errorKey.reset();
    rebuild();
}

// The key is kept rather than the text, so an error on screen changes with the language.
QString ExtendOptionsContent::errorText() const
{
    return m_errorKey ? m_context.text(*m_errorKey) : QString();
}

void ExtendOptionsContent::confirm()
{
    if (m_useDuration) {
        // Must exceed the present length: with 12 months, 13 passes and 12 is refused. The
        // callback receives the new total, not the difference.
        if (m_selectedTotalMonths > m_options.totalMonths) {
            if (m_options.onExtendByDuration)
                m_options.onExtendByDuration(m_selectedTotalMonths);
            return;
        }
        m_errorKey = QStringLiteral("durationMustBeGreater");
    } else {
        // When no date was picked, the minimum counts as the choice, which is also the date the
        // form shows.
        const core::DateTime date = m_selectedDate.value_or(m_minimum);
        // Whole local days: a date on the minimum's day is allowed whatever its time.
        if (date.toLocal().date() >= m_minimum.toLocal().date()) {
            if (m_options.onExtendToDate)
                m_options.onExtendToDate(date);
            return;
        }
        m_errorKey = QStringLiteral("dateMustBeAfterCurrent");
    }
    // Reached only after a refusal, to show the error. An accepted choice has returned by now.
    rebuild();
}

// Draws the whole form from the members: the two mode cards, the header and field of the current
// mode, an error if there is one, and the confirm button.
void ExtendOptionsContent::rebuild()
{
    // Every change reaches here from a deferred call, never from inside one of the body's widgets.
    delete m_body;
    // Deleting the old body also took it out of the layout, so the new one is the only widget
    // there once it is added at the end.
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QString shownDate
        = core::EthiopianCalendarService::formatFullDate(m_selectedDate.value_or(m_minimum));
    QPointer<ExtendOptionsContent> self(this);
    // Deferred: the tapped card goes with the rebuild.
    const auto later = [self](std::function<void(ExtendOptionsContent &)> change) {
        // Runs on the next turn of the event loop. The form may be gone by then, for instance with
        // its sheet, so the pointer is checked at that time.
        QTimer::singleShot(0, [self, change] {
            if (self)
                change(*self);
        });
    };
    // The detail is the contract's present length, not the selected one; the selected total is
    // shown in the header's chip.
    auto *byDuration
        = new PaymentChoiceCard({.title = m_context.text(QStringLiteral("extendContractDuration")),
            .detail = monthsText(m_options.totalMonths),
            .icon = PaymentIcon::moreTime,
            .selected = m_useDuration,
            .onTap = [later] { later([](ExtendOptionsContent &c) { c.setDurationMode(true); }); },
            .identityKey = QStringLiteral("extend-by-duration")});
    auto *toDate = new PaymentChoiceCard({.title = m_context.text(QStringLiteral("selectNewEndDate")),
        .detail = shownDate,
        .icon = PaymentIcon::event,
        .selected = !m_useDuration,
        .onTap = [later] { later([](ExtendOptionsContent &c) { c.setDurationMode(false); }); },
        .identityKey = QStringLiteral("extend-to-date")});
    column->addWidget(new PaymentWorkflowColumns({byDuration, toDate}, 1, 2));

    const Theme &theme = core::KitTheme::current();
    const auto header = [&](char32_t icon, const QString &description, const QString &chip) {
        auto *chipLabel = wrappedLabel(
            chip, [](const Theme &t) { return t.text.labelLarge.withWeight(700); },
            [](const Theme &t) { return t.scheme.onSurface; }, nullptr);
        // The name matters: the spin box's handler finds the chip by it to change its text.
        chipLabel->setObjectName(QStringLiteral("extend-chip"));
        chipLabel->setContentsMargins(10, 6, 10, 6);
        // Without this the Window colour set below would not be painted, as a child widget
        // normally lets its parent show through.
        chipLabel->setAutoFillBackground(true);
        QPalette pal = chipLabel->palette();
        pal.setColor(QPalette::Window, core::qc(AppAccentStyle::selectionFill(theme.scheme, true)));
        chipLabel->setPalette(pal);
        LeaseHeroHeader::Options hero;
        hero.icon = icon;
        hero.description = description;
        hero.showTitle = false;
        hero.expandDescription = true;
        hero.padding = QMargins(16, 16, 16, 16);
        hero.gradientColors = AppAccentStyle::bannerGradient(theme.scheme);
        hero.watermarkColor = AppAccentStyle::bannerArtwork(theme.scheme);
        hero.chips = {chipLabel};
        return new LeaseHeroHeader(hero);
    };
    // Adds to the end of the column, so it is called right after the mode's field to place the
    // message between the field and the confirm button.
    const auto error = [&] {
        if (!m_errorKey)
            return;
        auto *label = wrappedLabel(
            errorText(), [](const Theme &t) { return t.text.bodySmall; },
            [](const Theme &t) { return t.scheme.error; }, m_body);
        label->setObjectName(QStringLiteral("extend-error"));
        label->setContentsMargins(4, 8, 0, 0);
        column->addWidget(label);
    };
    if (m_useDuration) {
        // The {0} in the translation becomes the present length. If the text is missing, its key
        // is shown instead.
        column->addWidget(header(PaymentIcon::moreTime,
            m_context.texts.get()[QStringLiteral("extendContractDescription")]
                .value_or(QStringLiteral("extendContractDescription"))
                .replace(QStringLiteral("{0}"), QString::number(m_options.totalMonths)),
            monthsText(m_selectedTotalMonths)));
        auto *months = new QSpinBox;
        months->setObjectName(QStringLiteral("extend-total-months"));
        months->setAccessibleName(m_context.text(QStringLiteral("extendContractDuration")));
        // Five years at most: a longer total would only be refused once the sheet has closed.
        months->setRange(1, leasing::ContractDuration::maxMonths);
        // Set before valueChanged is connected. Otherwise filling the box during a rebuild could
        // count as an edit and clear the error that the rebuild is meant to show.
        months->setValue(std::max(1, m_selectedTotalMonths));
        months->setSuffix(QLatin1Char(' ') + m_context.text(QStringLiteral("months")));
        months->setMinimumHeight(40);
        connect(months, &QSpinBox::valueChanged, this, [this, months](int value) {
            // The chip follows without a rebuild, so the editor keeps its focus.
            m_selectedTotalMonths = value;
            // The key is reset and the label hidden: the first keeps a later rebuild from bringing
            // the error back, the second removes it now without a rebuild.
            m_errorKey.reset();
            for (QLabel *chip : findChildren<QLabel *>(QStringLiteral("extend-chip")))
                chip->setText(monthsText(value));
            for (QLabel *e : findChildren<QLabel *>(QStringLiteral("extend-error")))
                e->hide();
            (void)months;
        });
        column->addWidget(new PaymentWorkflowSection(m_context.text(QStringLiteral("extendContractDuration")),
            PaymentIcon::moreTime, QString(), {months}));
        error();
    } else {
        column->addWidget(
            header(PaymentIcon::event, m_context.text(QStringLiteral("selectDateAfterCurrent")), shownDate));
        core::CraftedDatePickerOptions picker;
        picker.selectedDate = m_selectedDate.value_or(m_minimum);
        // The same minimum that confirm() checks against, so the picker and the check agree on the
        // first day.
        picker.firstDate = m_minimum;
        picker.label = m_context.text(QStringLiteral("selectNewEndDate"));
        picker.onDateSelected = [later](core::DateTime date) {
            later([date](ExtendOptionsContent &c) { c.setSelectedDate(date); });
        };
        auto *field = core::CraftedDatePicker::single(picker);
        field->setObjectName(QStringLiteral("extend-end-date"));
        field->setAccessibleName(m_context.text(QStringLiteral("selectNewEndDate")));
        column->addWidget(new PaymentWorkflowSection(
            m_context.text(QStringLiteral("selectNewEndDate")), PaymentIcon::event, QString(), {field}));
        error();
    }
    auto *extend = actionButton(
        m_context.text(QStringLiteral("extend")), QStringLiteral("extend-confirm"), nullptr, m_body);
    extend->setMinimumHeight(44);
    // Deferred like the cards: a refusal rebuilds the form and deletes this button, which must not
    // happen while its click is still being handled.
    connect(extend, &QPushButton::clicked, this,
        [later] { later([](ExtendOptionsContent &c) { c.confirm(); }); });
    column->addWidget(extend);
    layout()->addWidget(m_body);
}

} // namespace lease

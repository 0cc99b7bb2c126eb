/*
 * Builds one section per rental term and keeps the edited policy in m_options.policy, which is the
 * single source the sections are drawn from. A click or typed text goes through change(), which
 * stores a new setting, redraws the section when its layout depends on the change, and then hands
 * the whole policy to onChanged. Typing and the include box skip the redraw, so the control in use
 * survives. The free functions turn a setting into display text, into the first text of an input,
 * or into an error message.
 */
#include "features/properties/presentation/widgets/details/rental_terms_fields.h"

#include "config/theme/app_theme.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "features/lease/domain/rental_terms_policy.h"
#include "features/properties/presentation/widgets/details/details_icons.h"
#include "features/properties/presentation/widgets/details/details_label.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_layout.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

namespace properties {

using lease::RentalAmountBasis;
using lease::RentalTermKind;
using lease::RentalTermMode;
using lease::RentalTermSetting;

namespace {

char32_t iconOf(RentalTermKind kind)
{
    // No default label, so a compiler that checks enum switches can point out a kind added later.
    // The last case breaks to the shared return, which also gives a value outside the enum a
    // result.
    switch (kind) {
    case RentalTermKind::gracePeriod:
        return DetailsIcon::eventAvailable;
    case RentalTermKind::lateFee:
        return DetailsIcon::schedule;
    case RentalTermKind::securityDeposit:
        break;
    }
    return DetailsIcon::savings;
}

QString helpOf(RentalTermKind kind)
{
    switch (kind) {
    case RentalTermKind::gracePeriod:
        return SlangUtils::tr(QStringLiteral("rentalTermsGraceHelp"));
    case RentalTermKind::lateFee:
        return SlangUtils::tr(QStringLiteral("rentalTermsFeeHelp"));
    case RentalTermKind::securityDeposit:
        break;
    }
    return SlangUtils::tr(QStringLiteral("rentalTermsDepositHelp"));
}

// Returns the translation key, not the text: the chips translate it for both their label and their
// accessible name.
QString modeKey(RentalTermMode mode)
{
    switch (mode) {
    case RentalTermMode::inherit:
        return QStringLiteral("rentalTermsInherit");
    case RentalTermMode::custom:
        return QStringLiteral("rentalTermsCustom");
    case RentalTermMode::none:
        break;
    }
    return QStringLiteral("rentalTermsNone");
}

// Used for the modes that are not selected; rebuildSection() gives the selected chip a check mark
// instead.
char32_t modeIcon(RentalTermMode mode)
{
    switch (mode) {
    case RentalTermMode::inherit:
        return DetailsIcon::inherit;
    case RentalTermMode::custom:
        return DetailsIcon::tune;
    case RentalTermMode::none:
        break;
    }
    return DetailsIcon::block;
}

// Like modeIcon(), replaced by the check mark on the basis that is selected.
char32_t basisIcon(RentalAmountBasis basis)
{
    switch (basis) {
    case RentalAmountBasis::fixed:
        return DetailsIcon::payments;
    case RentalAmountBasis::percentage:
        return DetailsIcon::percent;
    case RentalAmountBasis::monthlyRent:
        break;
    }
    return DetailsIcon::calendarMonth;
}

QString basisKey(RentalAmountBasis basis)
{
    switch (basis) {
    case RentalAmountBasis::fixed:
        return QStringLiteral("rentalTermsFixed");
    case RentalAmountBasis::percentage:
        return QStringLiteral("rentalTermsPercentage");
    case RentalAmountBasis::monthlyRent:
        break;
    }
    return QStringLiteral("rentalTermsMonthlyRent");
}

// The finite test is needed because infinity equals its own floor. Callers cast a whole value to
// qint64, which must not happen to infinity or NaN.
bool isWhole(double value)
{
    return std::isfinite(value) && value == std::floor(value);
}

// Whole values lose the decimal part and others get exactly two decimals: 5 gives "5", 2.5 gives
// "2.50".
QString plainNumber(double value)
{
    return isWhole(value) ? QString::number(qint64(value)) : QString::number(value, 'f', 2);
}

} // namespace

// Works on the absolute value and puts the sign back at the end, so the minus is never counted as
// a digit when the commas are placed.
QString groupedAmountText(double value)
{
    QString text = QString::number(std::abs(value), 'f', 2);
    // Two decimals are always written, so for a finite value the point stops this loop before it
    // can eat zeros of the whole part: "1000.00" becomes "1000." and then "1000", while "1250.50"
    // becomes "1250.5".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    QString whole = dot < 0 ? text : text.left(dot);
    const QString fraction = dot < 0 ? QString() : text.mid(dot);
    // Runs from the right so that an insertion does not shift the positions still to come.
    // "1234567" gets a comma at 4 and then at 1, giving "1,234,567"; stopping at 0 keeps "123"
    // from becoming ",123".
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QLatin1Char(','));
    return (value < 0 ? QStringLiteral("-") : QString()) + whole + fraction;
}

namespace {

// Commas are dropped wherever they stand, so "1,500" reads as 1500. Empty text or a lone point is
// no number and gives nullopt, which callers must keep apart from a typed 0.
std::optional<double> parsed(const QString &text)
{
    QString plain = text;
    plain.remove(QLatin1Char(','));
    bool ok = false;
    const double value = plain.trimmed().toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Empties the layout for a redraw, descending into nested rows because their widgets belong to the
// section, not to the row layout, and would otherwise stay visible.
void clearTermsLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // A redraw can start from the click of a chip in this very layout, so the widget must
            // outlive its own signal. It is hidden at once and destroyed later by the event loop.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            clearTermsLayout(inner);
        }
        // takeAt() passes ownership to the caller. For a nested row the item is the layout itself,
        // so this frees the row after the recursion has emptied it; stretches have nothing else to
        // free.
        delete item;
    }
}

} // namespace

QString rentalTermTitle(RentalTermKind kind)
{
    switch (kind) {
    case RentalTermKind::gracePeriod:
        return SlangUtils::tr(QStringLiteral("rentalGracePeriod"));
    case RentalTermKind::lateFee:
        return SlangUtils::tr(QStringLiteral("rentalLateFee"));
    case RentalTermKind::securityDeposit:
        break;
    }
    return SlangUtils::tr(QStringLiteral("rentalSecurityDeposit"));
}

// An inherit setting also reads as none here, so to show what a property inherits the caller
// passes the inherited setting, as rebuildSection() does.
QString rentalTermValue(RentalTermKind kind, const RentalTermSetting &setting)
{
    if (setting.mode != RentalTermMode::custom)
        return SlangUtils::tr(QStringLiteral("rentalTermsNone"));
    const double value = setting.value.value_or(0);
    const QString number = plainNumber(value);
    // Comes before the basis tests, so a grace period reads as days whatever basis its setting
    // carries.
    if (kind == RentalTermKind::gracePeriod)
        return number + QLatin1Char(' ') + SlangUtils::tr(QStringLiteral("days"));
    if (setting.basis == RentalAmountBasis::monthlyRent)
        return number + QStringLiteral(" × ") + SlangUtils::tr(QStringLiteral("rentalTermsMonthlyRent"));
    if (setting.basis == RentalAmountBasis::percentage)
        return number + QStringLiteral("% · ") + SlangUtils::tr(QStringLiteral("rentalTermsRentDue"));
    const QString currency = setting.currency.value_or(QString()).trimmed();
    return groupedAmountText(value) + QLatin1Char(' ')
        + (currency.isEmpty() ? QStringLiteral("ETB") : currency);
}

QString rentalTermInputText(RentalTermKind kind, std::optional<double> value)
{
    // change() stores NaN for text it cannot read; that comes back here as an empty field instead
    // of the word "nan".
    if (!value || !std::isfinite(*value))
        return {};
    if (kind == RentalTermKind::securityDeposit) {
        // The shortest text that reads back as the same number, always with a decimal part.
        QString text = QString::number(*value, 'f', 1);
        // Tries one decimal more each time until the text reads back as the same double: 1250.75
        // fails with one decimal and passes with two, giving "1250.75". If none of the 15 attempts
        // matches, the one-decimal text above stays.
        for (int decimals = 1; decimals <= 15; ++decimals) {
            const QString candidate = QString::number(*value, 'f', decimals);
            if (candidate.toDouble() == *value) {
                text = candidate;
                break;
            }
        }
        if (!text.contains(QLatin1Char('.')))
            text += QStringLiteral(".0");
        return text;
    }
    if (isWhole(*value))
        return QString::number(qint64(*value));
    // Up to 15 significant digits, so a fraction is not cut to two decimals as it is in the
    // display text.
    return QString::number(*value, 'g', 15);
}

// Builds the custom setting the text would produce and lets the lease policy judge it, so the
// limits live in one place. Each failure gives the same message.
std::optional<QString> rentalTermInputError(
    RentalTermKind kind, const QString &text, RentalAmountBasis basis, const QString &currencyCode)
{
    const std::optional<double> value = parsed(text);
    const QString message = SlangUtils::tr(QStringLiteral("rentalTermsValidation"));
    // Applied before the shared limits and for both late fee bases, so "2.5" fails as a percentage
    // too. Text that is no number passes by here and goes to the policy check without a value.
    if (kind == RentalTermKind::lateFee && value && !isWhole(*value))
        return message;
    const RentalTermSetting setting {.mode = RentalTermMode::custom,
        .value = value,
        .basis = basis,
        .currency = kind == RentalTermKind::gracePeriod ? std::nullopt : std::optional(currencyCode)};
    if (!lease::RentalTermsPolicy::validate(setting, kind))
        return message;
    return std::nullopt;
}

RentalTermsFields::RentalTermsFields(Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("rentalTermsFields"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QList<QWidget *> sections;
    for (const RentalTermKind kind : m_options.kinds) {
        QWidget *section = buildSection(kind);
        // Must come before rebuildSection(), which finds the section through this map and returns
        // without drawing when it is absent.
        m_sections.insert(kind, section);
        sections.append(section);
        rebuildSection(kind);
    }
    if (sections.size() == 1) {
        outer->addWidget(sections.front());
    } else {
        // Larger fonts get wider columns: 12 pt gives 1.2 and a minimum of 408, and from 14 pt on
        // it stays at 1.4 and 476. A font sized in pixels reports -1 points, which the lower bound
        // turns into 1.0.
        const double scale = std::clamp(font().pointSizeF() / 10.0, 1.0, 1.4);
        m_grid = new LeaseResponsiveGrid(
            sections, {.minItemWidth = 340 * scale, .maxColumns = 3, .spacing = 10, .runSpacing = 10}, this);
        outer->addWidget(m_grid);
    }
}

// Makes only the lasting shell: background, margins and an empty layout. The contents come from
// rebuildSection(), which can then replace them without moving the section in the grid. The layout
// must remain a QVBoxLayout because it is cast to that type there.
QWidget *RentalTermsFields::buildSection(RentalTermKind kind)
{
    auto *section = new QWidget(this);
    section->setObjectName(QStringLiteral("rental-term-section-") + core::enumName(kind));
    section->setAttribute(Qt::WA_StyledBackground, true);
    const auto &s = core::KitTheme::current().scheme;
    QPalette pal = section->palette();
    pal.setColor(QPalette::Window, core::qc(s.surfaceContainerLow));
    section->setPalette(pal);
    section->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    return section;
}

// Draws the section anew from m_options.policy. Anything that is not in the policy or the options,
// such as the exact text typed, is lost, so this runs only when the mode, the basis or the enabled
// state changes.
void RentalTermsFields::rebuildSection(RentalTermKind kind)
{
    QWidget *section = m_sections.value(kind);
    if (!section)
        return;
    auto *layout = static_cast<QVBoxLayout *>(section->layout());
    // The section made again keeps its place in the Tab order and the control that held the focus.
    QWidget *before = leaseTabStopBefore(section);
    // Both marks have to be taken before the clearing below, while the old controls are still in
    // place.
    const std::optional<LeaseFocusMark> focused = leaseFocusMark(section);
    clearTermsLayout(layout);
    // The old field is about to be destroyed; a term that is no longer custom gets no new entry,
    // so validate() must not find the old one.
    m_inputs.remove(kind);
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    const RentalTermSetting setting = m_options.policy[kind];
    const QString name = core::enumName(kind);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(new LeaseIconTile(iconOf(kind), 20, QSize(24, 24), s.primary, 0, 0, section));
    titleRow->addWidget(
        detailsLabel(rentalTermTitle(kind), theme.text.titleSmall.withWeight(700), s.onSurface, section), 1);
    layout->addLayout(titleRow);
    layout->addWidget(detailsLabel(helpOf(kind), theme.text.bodySmall, s.onSurfaceVariant, section));

    // The mode: inherit only where a parent exists; an inherit the property cannot have reads as none.
    auto *modes = new QHBoxLayout;
    modes->setSpacing(6);
    const RentalTermMode shown = setting.mode == RentalTermMode::inherit && !m_options.allowInherit
        ? RentalTermMode::none
        : setting.mode;
    for (const RentalTermMode mode :
        {RentalTermMode::inherit, RentalTermMode::custom, RentalTermMode::none}) {
        if (mode == RentalTermMode::inherit && !m_options.allowInherit)
            continue;
        auto *chip = new core::CraftedChip(
            SlangUtils::tr(modeKey(mode)), mode == shown ? DetailsIcon::check : modeIcon(mode), section);
        chip->setObjectName(QStringLiteral("rental-term-") + name + QLatin1Char('-') + core::enumName(mode));
        chip->setAccessibleName(rentalTermTitle(kind) + QStringLiteral(": ") + SlangUtils::tr(modeKey(mode)));
        chip->setSelected(mode == shown);
        chip->setEnabled(m_inputEnabled);
        // Compares with the policy at the time of the click, not with the mode shown. Where
        // inherit is not allowed but still stored, None looks selected, yet clicking it differs
        // from the stored mode and records a real none.
        connect(chip, &QAbstractButton::clicked, this, [this, kind, mode] {
            if (m_options.policy[kind].mode != mode)
                change(kind, {.mode = mode}, true);
        });
        modes->addWidget(chip);
    }
    modes->addStretch(1);
    layout->addLayout(modes);

    // Shows the inherited value and the property it comes from; a blank source name gives the "no
    // default" text instead.
    if (m_options.allowInherit && setting.mode == RentalTermMode::inherit) {
        const RentalTermSetting inherited = m_options.inherited[kind];
        auto *value
            = detailsLabel(rentalTermValue(kind, inherited), theme.text.titleMedium, s.onSurface, section);
        value->setObjectName(QStringLiteral("rental-term-inherited-") + name);
        layout->addWidget(value);
        const QString source = inherited.sourcePropertyName.value_or(QString()).trimmed();
        auto *from = detailsLabel(source.isEmpty()
                ? SlangUtils::tr(QStringLiteral("rentalTermsNoDefault"))
                : SlangUtils::tr(QStringLiteral("rentalTermsFrom")) + QStringLiteral(": ") + source,
            theme.text.bodySmall, s.onSurfaceVariant, section);
        from->setObjectName(QStringLiteral("rental-term-source-") + name);
        layout->addWidget(from);
    }

    if (setting.mode == RentalTermMode::custom) {
        if (m_options.showIncludeInLease) {
            auto *include
                = new QCheckBox(SlangUtils::tr(QStringLiteral("rentalTermsIncludeInLease")), section);
            include->setObjectName(QStringLiteral("rental-term-include-") + name);
            include->setAccessibleName(rentalTermTitle(kind) + QStringLiteral(": ")
                + SlangUtils::tr(QStringLiteral("rentalTermsIncludeInLease")));
            // A flag that was never set shows as unchecked. The state is set before the signal is
            // connected, so drawing the section does not count as an edit.
            include->setChecked(setting.includeInLease.value_or(false));
            include->setEnabled(m_inputEnabled);
            connect(include, &QCheckBox::toggled, this,
                [this, kind](bool on) { change(kind, {.includeInLease = std::optional<bool>(on)}, false); });
            layout->addWidget(include);
            layout->addWidget(detailsLabel(SlangUtils::tr(QStringLiteral("rentalTermsIncludeInLeaseHelp")),
                theme.text.bodySmall, s.onSurfaceVariant, section));
        }
        if (kind != RentalTermKind::gracePeriod) {
            auto *bases = new QHBoxLayout;
            bases->setSpacing(6);
            // Each term offers fixed and one alternative: a percentage for the late fee, a
            // multiple of the monthly rent for the deposit.
            const RentalAmountBasis second = kind == RentalTermKind::lateFee ? RentalAmountBasis::percentage
                                                                             : RentalAmountBasis::monthlyRent;
            for (const RentalAmountBasis basis : {RentalAmountBasis::fixed, second}) {
                auto *chip = new core::CraftedChip(SlangUtils::tr(basisKey(basis)),
                    setting.basis == basis ? DetailsIcon::check : basisIcon(basis), section);
                chip->setObjectName(
                    QStringLiteral("rental-term-basis-") + name + QLatin1Char('-') + core::enumName(basis));
                chip->setAccessibleName(
                    rentalTermTitle(kind) + QStringLiteral(": ") + SlangUtils::tr(basisKey(basis)));
                chip->setSelected(setting.basis == basis);
                chip->setEnabled(m_inputEnabled);
                // Switching the basis keeps the number, so 500 as a fixed fee becomes 500 percent
                // until the user changes it. The redraw is needed because the hint, suffix, object
                // name and validator below are all fixed for one basis.
                connect(chip, &QAbstractButton::clicked, this, [this, kind, basis] {
                    if (m_options.policy[kind].basis != basis)
                        change(kind, {.basis = basis}, true);
                });
                bases->addWidget(chip);
            }
            bases->addStretch(1);
            layout->addLayout(bases);
        }
        // A grace period counts days and has no basis to choose, so a stored basis is ignored for
        // it.
        const RentalAmountBasis basis
            = kind == RentalTermKind::gracePeriod ? RentalAmountBasis::fixed : setting.basis;
        QString hint = SlangUtils::tr(QStringLiteral("rentalTermsAmountHint"));
        QString suffix = m_options.currencyCode;
        if (kind == RentalTermKind::gracePeriod) {
            hint = SlangUtils::tr(QStringLiteral("rentalTermsDaysHint"));
            suffix = SlangUtils::tr(QStringLiteral("days"));
        } else if (basis == RentalAmountBasis::percentage) {
            hint = SlangUtils::tr(QStringLiteral("rentalTermsPercentHint"));
            suffix = QStringLiteral("%");
        } else if (basis == RentalAmountBasis::monthlyRent) {
            hint = SlangUtils::tr(QStringLiteral("rentalTermsRentMultipleHint"));
            suffix = SlangUtils::tr(QStringLiteral("months"));
        }
        // Copied so that the validator captures plain values and does not reach back into the
        // editor.
        const QString currency = m_options.currencyCode;
        auto *field = new core::CraftedTextFormField(
            {
                .initialValue = rentalTermInputText(kind, setting.value),
                .hintText = hint,
                .labelText = rentalTermTitle(kind),
                .prefixIcon = iconOf(kind),
                .suffixText = suffix,
                .enabled = m_inputEnabled,
                .validator
                = [kind, basis, currency](
                      const QString &text) { return rentalTermInputError(kind, text, basis, currency); },
                .inputPattern = kind == RentalTermKind::securityDeposit ? QStringLiteral("[0-9,]*[.]?[0-9]*")
                                                                        : QStringLiteral("[0-9]*"),
            },
            nullptr, section);
        field->setObjectName(
            QStringLiteral("rental-term-input-") + name + QLatin1Char('-') + core::enumName(basis));
        // No redraw here, as it would replace the field under the cursor at each key. Unreadable
        // text is stored as NaN, not skipped, so that the policy does not keep the previous number
        // after the field was emptied.
        connect(field, &core::CraftedTextFormField::textChanged, this, [this, kind](const QString &text) {
            const std::optional<double> value = parsed(text);
            change(kind, {.amount = std::optional<double>(value.value_or(std::nan("")))}, false);
        });
        m_inputs.insert(kind, field);
        layout->addWidget(field);
    }
    // Takes up spare height, keeping the contents at the top when the section is taller than they
    // need.
    layout->addStretch(1);
    // There is no grid while the constructor draws the sections, nor when only one term is shown.
    if (m_grid)
        m_grid->updateGeometry();
    // New widgets join the end of the window's Tab order, so without this step Tab would reach the
    // section after everything else.
    if (before)
        leaseTabOrder({section}, before);
    leaseRestoreFocus(focused, section);
}

// Merges the parts given in `change` over the current setting and keeps the rest, so a mode switch
// passes on the value, basis and include flag. For the amount and the flag the outer optional says
// whether to change it, and the inner one may itself be empty to clear it.
void RentalTermsFields::change(RentalTermKind kind, const Change &change, bool rebuild)
{
    const RentalTermSetting current = m_options.policy[kind];
    RentalTermSetting next;
    next.mode = change.mode.value_or(current.mode);
    next.value = change.amount ? *change.amount : current.value;
    next.basis = change.basis.value_or(current.basis);
    next.includeInLease = change.includeInLease ? *change.includeInLease : current.includeInLease;
    // The editor's currency replaces a stored one on any edit, even one that does not touch the
    // amount; a grace period carries none.
    next.currency
        = kind == RentalTermKind::gracePeriod ? std::nullopt : std::optional(m_options.currencyCode);
    if (kind == RentalTermKind::gracePeriod)
        next.basis = lease::RentalAmountBasis::fixed;
    // Stored before the redraw, which reads the policy, and before onChanged, so the listener gets
    // the new policy with the section already matching it.
    m_options.policy = m_options.policy.withSetting(kind, next);
    if (rebuild)
        rebuildSection(kind);
    if (onChanged)
        onChanged(m_options.policy);
}

bool RentalTermsFields::validate()
{
    bool valid = true;
    // Goes on after a failure so that each wrong field shows its message, not just the first. Only
    // custom terms have an input; with none of them the result is true.
    for (auto it = m_inputs.cbegin(); it != m_inputs.cend(); ++it) {
        if (!it.value()->validate())
            valid = false;
    }
    return valid;
}

void RentalTermsFields::setEnabledForInput(bool enabled)
{
    // Without a real change the redraw would needlessly reset the fields. When it does run, typed
    // text comes back in its standard form: a deposit entered as "1,500" returns as "1500.0".
    if (m_inputEnabled == enabled)
        return;
    m_inputEnabled = enabled;
    for (const RentalTermKind kind : m_options.kinds)
        rebuildSection(kind);
}

} // namespace properties

/*
 * Builds the bottom sheet offered for a completed contract and reacts to the outcome of lease
 * actions. The sheet stacks the duration, the dates and a prompt above a two-by-two grid of
 * buttons, and each button closes the sheet before handing over to ContractActionHandler. Outcomes
 * come back separately as a LeaseState: success or error first releases the target in m_busy, then
 * may raise a toast.
 */
#include "features/lease/presentation/widgets/actions/payment_adjustment_dialogs.h"

#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/kit_theme.h"
#include "features/lease/domain/contract_utils.h"
#include "features/lease/presentation/widgets/common/lease_action_toasts.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace leasing {

void PaymentAdjustmentDialogs::showContractCompletionDialog(const ContractActionHost &host,
    const lease::ContractModel &contract, const lease::AgreementModel &agreement,
    const QList<lease::PaymentModel> &payments, std::function<void()> onNewLease,
    std::function<void()> onDismissed)
{
    // Without a screen nothing is built, and neither callback runs.
    if (!host.screen)
        return;
    const Theme &theme = core::KitTheme::current();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("contractCompletionSheet"));
    auto *column = new QVBoxLayout(content);
    column->setSpacing(10);
    const int months = lease::ContractUtils::calculateTotalContractMonths(contract);
    QString fulfilled = host.context.text(QStringLiteral("contractDurationFulfilled"));
    // A total of 12 adds " (12 months)" with the translated word; zero or less leaves the sentence
    // without a count.
    if (months > 0)
        fulfilled += QStringLiteral(" (") + QString::number(months) + QLatin1Char(' ')
            + host.context.text(QStringLiteral("months")) + QLatin1Char(')');
    const auto text = [&](const QString &value, const TextStyle &style, QRgb color) {
        auto *label = new QLabel(value, content);
        label->setWordWrap(true);
        label->setFont(style.font());
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, core::qc(color));
        label->setPalette(pal);
        column->addWidget(label);
        return label;
    };
    text(fulfilled, theme.text.titleSmall, theme.scheme.onSurface);
    const core::DateTime start = contract.contractStartDate;
    // A contract with no end date shows its start date on both sides of the dash.
    text(core::EthiopianCalendarService::formatFullDate(start) + QStringLiteral(" – ")
            + core::EthiopianCalendarService::formatFullDate(contract.contractEndDate.value_or(start)),
        theme.text.bodyMedium, theme.scheme.onSurfaceVariant);
    text(host.context.text(QStringLiteral("pleaseChooseAction")), theme.text.bodyMedium,
        theme.scheme.onSurfaceVariant);
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    // The index fills the grid row by row: index 2 lands in row 1, column 0, and index 3 in row 1,
    // column 1.
    const auto add = [&](const QString &key, int index, std::function<void()> action) {
        auto *button = new QPushButton(host.context.text(key), content);
        button->setObjectName(QStringLiteral("completion-") + key);
        button->setAccessibleName(button->text());
        button->setMinimumHeight(40);
        // The click comes after this function has returned, so the handler holds its own copy of
        // the action and nothing from the enclosing scope by reference. With content as the
        // context object, the connection ends when content is destroyed.
        QObject::connect(button, &QPushButton::clicked, content, [content, action] {
            // The sheet closes before the action starts.
            if (core::CraftedModal *modal = core::CraftedModal::of(content))
                modal->pop();
            action();
        });
        grid->addWidget(button, index / 2, index % 2);
    };
    // Capturing by value copies the objects behind the reference parameters, which may be gone by
    // the time the button is clicked. A by-reference capture here would dangle.
    add(QStringLiteral("finish"), 0,
        [=] { ContractActionHandler::terminateWithConfirmation(host, agreement, payments, contract); });
    add(QStringLiteral("extend"), 1, [=] {
        QList<lease::AgreementModel> agreements {agreement};
        // The paid-through date is worked out on the click, not when the sheet opens, so it uses
        // host.now() at that moment.
        ContractActionHandler::showExtendSheet(
            host, agreement, contract, paidThrough(contract, agreements, payments, host.now()));
    });
    add(QStringLiteral("renew"), 2,
        [=] { ContractActionHandler::renewWithConfirmation(host, agreement, payments, contract); });
    add(QStringLiteral("newLease"), 3, [=] {
        ContractActionHandler::createNewLeaseWithConfirmation(
            host, agreement, payments, contract, onNewLease);
    });
    column->addLayout(grid);
    core::CraftedModalOptions options;
    options.title = host.context.text(QStringLiteral("contractCompleted"));
    options.titleIcon = core::ModalTitleIcon {0xe862};
    options.onDismissed = std::move(onDismissed);
    core::showCraftedModalBottomSheet(host.screen, content, options);
}

void PaymentAdjustmentDialogs::handleLeaseStateChanges(
    QWidget *screen, const routing::PageContext &context, const LeaseState &state, bool mayGiveFeedback)
{
    if (const auto *done = std::get_if<LeaseDone>(&state)) {
        // The target is released before the feedback check, so a screen that may not show toasts
        // still leaves its busy state. States other than done and error change nothing here.
        m_busy.finish(done->targetId);
        if (mayGiveFeedback)
            LeaseActionToasts::showToast(screen, context, done->action);
    } else if (const auto *error = std::get_if<LeaseError>(&state)) {
        m_busy.finish(error->targetId);
        if (mayGiveFeedback)
            LeaseActionToasts::showErrorToast(screen, context, error->message);
    }
}

} // namespace leasing

/*
 * Builds the form for one log entry and writes it through PropertyRecordActions. The constructor
 * fills the fields from an existing entry or leaves them empty; save() validates them, locks the
 * form with m_saving, assembles the entry, writes it, has the rows refreshed, and then closes the
 * form or shows the error. save() is a coroutine that may resume after the widget is gone, so it
 * holds a share of the m_alive flag, which the destructor clears. m_written records that a write
 * went through, which decides between adding and updating and is what Cancel reports.
 */
#include "features/properties/presentation/pages/records/property_log_editor.h"

#include "config/theme/app_theme.h"
#include "core/clock.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_theme.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/details/details_icons.h"
#include "i18n/translations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

namespace properties {

// The type passed in, not the existing entry's own, decides whether there is an amount field.
// Without one m_amount stays null, and save() then leaves the entry's amount as it was.
PropertyLogEditor::PropertyLogEditor(PropertyRecordServices services, QString propertyId, core::LogType type,
    std::optional<PropertyLogModel> existing, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_propertyId(std::move(propertyId)), m_type(type),
      m_existing(std::move(existing)), m_newId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setObjectName(QStringLiteral("propertyLogEditor"));
    const Theme &theme = core::KitTheme::current();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    const bool expense = m_type == core::LogType::expense;
    auto *heading = new QLabel(
        SlangUtils::tr(m_existing ? QStringLiteral("edit")
                                  : (expense ? QStringLiteral("addExpense") : QStringLiteral("addIssue"))),
        this);
    heading->setFont(theme.text.titleMedium.withWeight(700).font());
    layout->addWidget(heading);

    m_title = new core::CraftedTextFormField(
        {.initialValue = m_existing ? std::optional(m_existing->title) : std::nullopt,
            .hintText = SlangUtils::tr(QStringLiteral("recordTitleHint")),
            .labelText = SlangUtils::tr(QStringLiteral("recordTitle")),
            .validator = [](const QString &text) -> std::optional<QString> {
                // A title of spaces alone counts as empty, in line with save(), which trims it
                // before storing.
                if (text.trimmed().isEmpty())
                    return SlangUtils::tr(QStringLiteral("required"));
                return std::nullopt;
            },
            .maxLength = 120},
        nullptr, this);
    m_title->setObjectName(QStringLiteral("logTitle"));
    layout->addWidget(m_title);
    m_description
        = new core::CraftedTextFormField({.initialValue = m_existing ? m_existing->description : std::nullopt,
                                             .labelText = SlangUtils::tr(QStringLiteral("description")),
                                             .minLines = 2,
                                             .maxLines = 5},
            nullptr, this);
    m_description->setObjectName(QStringLiteral("logDescription"));
    layout->addWidget(m_description);
    if (expense) {
        // An existing amount is shown with two decimals, 1250.5 as 1250.50; without one the field
        // starts empty.
        std::optional<QString> amount;
        if (m_existing && m_existing->amount)
            amount = QString::number(*m_existing->amount, 'f', 2);
        // The pattern matches text such as 1,250.50, but also a lone point or a zero, which
        // amountError() turns down.
        m_amount = new core::CraftedTextFormField(
            {.initialValue = amount,
                .hintText = SlangUtils::tr(QStringLiteral("rentalTermsAmountHint")),
                .labelText = SlangUtils::tr(QStringLiteral("amount")),
                .prefixIcon = DetailsIcon::attachMoney,
                .suffixText = m_services.rentalCurrency ? m_services.rentalCurrency() : QStringLiteral("ETB"),
                .validator = [this](const QString &text) { return amountError(text); },
                .inputPattern = QStringLiteral("[0-9,]*[.]?[0-9]{0,2}")},
            nullptr, this);
        m_amount->setObjectName(QStringLiteral("logAmount"));
        layout->addWidget(m_amount);
    }
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("logEditorError"));
    m_error->setWordWrap(true);
    QPalette pal = m_error->palette();
    pal.setColor(QPalette::WindowText, core::qc(theme.scheme.error));
    m_error->setPalette(pal);
    m_error->hide();
    layout->addWidget(m_error);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *cancel = new QPushButton(SlangUtils::tr(QStringLiteral("cancel")), this);
    cancel->setObjectName(QStringLiteral("logEditorCancel"));
    cancel->setAccessibleName(SlangUtils::tr(QStringLiteral("cancel")));
    // Ignored during a save, whose outcome is not known yet.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (!m_saving && onClose)
            onClose(m_written);
    });
    actions->addWidget(cancel);
    m_save = new PropertyActionButton(
        {.label = SlangUtils::tr(QStringLiteral("save")), .icon = DetailsIcon::check, .expand = false}, this);
    m_save->setObjectName(QStringLiteral("logEditorSave"));
    m_save->setAccessibleName(SlangUtils::tr(QStringLiteral("save")));
    // The returned task can be dropped: a QCoro task starts at once and runs on without being
    // held.
    connect(m_save, &QAbstractButton::clicked, this, [this] { save(); });
    actions->addWidget(m_save);
    layout->addLayout(actions);
    layout->addStretch(1);
}

// A save() still waiting holds its own share of the flag, so it can read the false after this
// widget is gone.
PropertyLogEditor::~PropertyLogEditor()
{
    *m_alive = false;
}

// Commas are taken as grouping and removed, so 1,250.50 is read as 1250.5. An empty field, or one
// with only commas, is accepted because the amount is optional; 0 is refused.
std::optional<QString> PropertyLogEditor::amountError(const QString &text) const
{
    QString plain = text;
    plain.remove(QLatin1Char(','));
    if (plain.trimmed().isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0)
        return SlangUtils::tr(QStringLiteral("positiveAmountRequired"));
    return std::nullopt;
}

QCoro::Task<> PropertyLogEditor::save()
{
    if (m_saving)
        co_return;
    bool valid = m_title->validate();
    // Checked even when the title has failed, so that both fields show their messages in one go.
    if (m_amount && !m_amount->validate())
        valid = false;
    if (!valid)
        co_return;
    // Copied into the coroutine's frame before the first wait, so the flag can be read without
    // going through the widget.
    const std::shared_ptr<bool> alive = m_alive;
    // Taken before any wait: the actions compare it with the live session and refuse the write if
    // the session has changed since.
    const PropertyRecordScope scope = PropertyRecordScope::of(m_services.session);
    m_saving = true;
    m_error->hide();
    auto options = m_save->options();
    options.isLoading = true;
    m_save->setOptions(options);

    // Starting from the existing entry keeps what the form does not show, such as updatedAt and
    // metadata, which saveLog() compares with the stored record.
    PropertyLogModel entry = m_existing.value_or(PropertyLogModel {});
    // After a failed write this is still true, so the retry adds again under the same m_newId.
    const bool isNew = !m_existing && !m_written;
    if (!m_existing) {
        entry.id = m_newId;
        entry.propertyId = m_propertyId;
        entry.logType = m_type;
        entry.createdAt = core::Clock::system().now();
    }
    // The workspace owner's id, which saveLog() demands; it turns down an entry with a different
    // one.
    entry.userId = scope.ownerId;
    entry.title = m_title->text().trimmed();
    const QString description = m_description->text().trimmed();
    // A blank description is stored as none, not as an empty text.
    entry.description = description.isEmpty() ? std::nullopt : std::optional(description);
    if (m_amount) {
        QString plain = m_amount->text();
        plain.remove(QLatin1Char(','));
        // The text has passed amountError() by now, so it either converts or is blank, which
        // clears the amount.
        entry.amount = plain.trimmed().isEmpty() ? std::nullopt : std::optional(plain.toDouble());
    }
    PropertyRecordActions actions(m_services);
    std::exception_ptr failure;
    try {
        co_await actions.saveLog(scope, entry, isNew);
        // The widget may have been destroyed during the wait, and m_written with it.
        if (*alive)
            m_written = true;
    } catch (...) {
        // The exception is kept for later because co_await is not allowed inside a catch block,
        // and the refresh below has to wait.
        failure = std::current_exception();
    }
    // Whatever was written is re-projected and signalled, also after a failure.
    try {
        QSet<QString> written;
        written.insert(m_propertyId);
        // An error from this step is dropped, so the user is told only about a failure of the
        // write itself.
        co_await actions.finishLogWritesForProperties(scope, written);
    } catch (...) {
    }
    // What follows uses the widget's fields and children, so it must not run once the widget is
    // destroyed.
    if (!*alive)
        co_return;
    m_saving = false;
    options.isLoading = false;
    m_save->setOptions(options);
    // The form stays open with its input, and with m_saving cleared the user can send it again.
    if (failure) {
        m_error->setText(propertyRecordError(failure));
        m_error->show();
        co_return;
    }
    // Called last, since the callback may delete this editor.
    if (onClose)
        onClose(true);
}

} // namespace properties

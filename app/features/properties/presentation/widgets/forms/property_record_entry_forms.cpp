/*
 * Builds the inputs for a property's log entries, which are expenses or issues, and for its
 * owners, with the text checks they share. For logs, the form keeps one card per draft held by the
 * controller: cards write edits straight into the controller, and `sync()` brings the controller's
 * state back into chips, cards and buttons. A change made in the controller therefore shows only
 * once `sync()` has run. The owner form instead works on line edits supplied by its creator and
 * lays them out in one or two columns by width. Both forms offer `validate()`, which marks all
 * failing fields at once.
 */
#include "features/properties/presentation/widgets/forms/property_record_entry_forms.h"

#include "config/theme/app_theme.h"
#include "core/clock.h"
#include "core/currency_input_formatter.h"
#include "core/kit/crafted_date_picker.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_theme.h"
#include "core/kit/preference_rows.h"
#include "core/kit/small_controls.h"
#include "features/properties/presentation/controllers/property_logs/property_log_entry_controller.h"
#include "features/properties/presentation/widgets/details/details_label.h"
#include "features/properties/presentation/widgets/shared/chip_wrap.h"
#include "features/properties/presentation/widgets/shared/property_icon_label.h"
#include "i18n/translations.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace properties {

namespace {

namespace Icon {
// Glyph code points, passed as field and tile icons, or turned into text with `fromUcs4` where a
// plain Qt button shows them.
constexpr char32_t subject = 0xe8d2;
constexpr char32_t notes = 0xe26c;
constexpr char32_t payments = 0xef63;
constexpr char32_t close = 0xe5cd;
constexpr char32_t checkCircle = 0xe86c;
constexpr char32_t pendingActions = 0xf1bb;
constexpr char32_t person = 0xe7fd;
constexpr char32_t mail = 0xe158;
constexpr char32_t phone = 0xe0cd;
constexpr char32_t percent = 0xeb58;
constexpr char32_t star = 0xe838;
constexpr char32_t starBorder = 0xe83a;
constexpr char32_t save = 0xe161;
constexpr char32_t add = 0xe145;
} // namespace Icon

QString txt(const char *key)
{
    return SlangUtils::tr(QLatin1String(key));
}

// Text of spaces alone counts as missing, because it is trimmed before the test.
std::optional<QString> requiredError(const QString &text)
{
    if (text.trimmed().isEmpty())
        return txt("required");
    return std::nullopt;
}

// The translated text wins over the stored title. This label is also what the controller is asked
// about when a chip's selection is looked up, so the chip's creation, its click and its sync must
// all take it from here.
QString templateLabel(const settings::PropertyLogTemplate &value)
{
    return value.localizationKey ? SlangUtils::tr(*value.localizationKey) : value.title;
}

// The control under a small caption.
QWidget *captioned(const QString &caption, QWidget *control, QWidget *parent)
{
    const Theme &theme = core::KitTheme::current();
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(
        detailsLabel(caption, theme.text.labelLarge.withWeight(700), theme.scheme.onSurfaceVariant, box));
    // Adding the control to this layout makes the box its parent, so callers place the box, and
    // the control is shown and destroyed with it.
    column->addWidget(control);
    return box;
}

// Every keystroke in an amount field keeps its digits grouped. The text is put back once the key
// has been handled: the field's own check of the typed text runs after textEdited.
void formatAmountWhileTyping(QLineEdit *edit)
{
    // Holds the text as it was before the next keystroke, which the formatter compares with the
    // new text. It is shared because the handler updates it from one call to the next and it has
    // to outlive this function.
    auto previous = std::make_shared<QString>(edit->text());
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, previous](const QString &text) {
        const core::TextEditValue formatted = core::CurrencyInputFormatter::formatEditUpdate(
            core::TextEditValue::withCursor(*previous, int(previous->size())),
            core::TextEditValue::withCursor(text, edit->cursorPosition()));
        *previous = formatted.text;
        // Text that is already grouped needs no rewrite, and the cursor stays where the user has
        // it.
        if (formatted.text == text)
            return;
        // With `edit` as the context, the pending call is dropped if the field is destroyed first.
        // `setText` does not raise `textEdited`, so the rewrite does not start this handler again.
        QTimer::singleShot(0, edit, [edit, formatted] {
            edit->setText(formatted.text);
            // `setText` leaves the cursor at the end, so it is put back where the formatter wants
            // it; a negative position becomes 0.
            edit->setCursorPosition(std::max(0, formatted.selectionExtent));
        });
    });
}

} // namespace

// Commas are removed before reading, so "1,500" is checked as 1500. A blank amount is an error for
// an expense and allowed for an issue, but an amount that is typed must be above zero for both:
// "0" fails either way.
std::optional<QString> logAmountError(const QString &text, bool expense)
{
    QString plain = text;
    plain.remove(QLatin1Char(','));
    plain = plain.trimmed();
    if (plain.isEmpty())
        return expense ? std::optional(txt("required")) : std::nullopt;
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0)
        return txt("amountMustBeGreaterThanZero");
    return std::nullopt;
}

std::optional<QString> ownerEmailError(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || pattern.match(trimmed).hasMatch())
        return std::nullopt;
    return txt("emailInvalidError");
}

// An empty share passes as not given. Both ends of the range are allowed, so "0" and "100" pass
// while "100.5" gets the message. Only this one share is judged, not its sum with other owners.
std::optional<QString> ownershipShareError(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > 100)
        return txt("ownershipPercentageRange");
    return std::nullopt;
}

QString ownershipShareText(double share)
{
    return QString::number(share, 'g', 15);
}

// --- PropertyLogEntryCard ---

PropertyLogEntryCard::PropertyLogEntryCard(catalogue::PropertyLogEntryController &controller, QString draftId,
    const QString &currency, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_id(std::move(draftId))
{
    setObjectName(QStringLiteral("log-entry-") + m_id);
    const bool expense = m_controller.logType() == core::LogType::expense;
    // The pointer is used only while the card is built; later calls look the draft up again by
    // `m_id`. It can be null, so each initial value below has a fallback.
    const catalogue::PropertyLogEntryDraft *draft = m_controller.draft(m_id);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    m_title = new core::CraftedTextFormField(
        {.initialValue = draft ? std::optional(draft->title) : std::nullopt,
            .labelText = expense ? txt("expenseDescription") : txt("issueTitle"),
            .prefixIcon = Icon::subject,
            .validator = requiredError,
            .maxLength = 120},
        nullptr, this);
    m_title->setObjectName(QStringLiteral("log-title-") + m_id);
    // Each field's label stays above it once it is filled.
    titleRow->addWidget(captioned(expense ? txt("expenseDescription") : txt("issueTitle"), m_title, this), 1);
    auto *remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("remove-log-") + m_id);
    remove->setText(QString::fromUcs4(&Icon::close, 1));
    QFont iconFont(core::KitIcon::family());
    iconFont.setPixelSize(20);
    remove->setFont(iconFont);
    remove->setAutoRaise(true);
    remove->setFocusPolicy(Qt::StrongFocus);
    remove->setToolTip(txt("delete"));
    remove->setAccessibleName(txt("delete"));
    // This only removes the draft. The card itself goes when the form's `sync()` finds no draft
    // with its id.
    connect(remove, &QToolButton::clicked, this, [this] { m_controller.remove(m_id); });
    m_remove = remove;
    titleRow->addWidget(remove, 0, Qt::AlignBottom);
    const Theme &theme = core::KitTheme::current();
    m_saved = propertyIconLabel(Icon::checkCircle, 22, theme.scheme.primary, this);
    m_saved->setToolTip(txt("saved"));
    m_saved->setAccessibleName(txt("saved"));
    titleRow->addWidget(m_saved, 0, Qt::AlignBottom);
    layout->addLayout(titleRow);

    m_description = new core::CraftedTextFormField(
        {.initialValue = draft ? std::optional(draft->description) : std::nullopt,
            .labelText = txt("description"),
            .prefixIcon = Icon::notes,
            .minLines = 1,
            .maxLines = 3},
        nullptr, this);
    m_description->setObjectName(QStringLiteral("log-description-") + m_id);
    layout->addWidget(captioned(txt("description"), m_description, this));

    m_amount = new core::CraftedTextFormField(
        {.initialValue = draft ? std::optional(draft->amount) : std::nullopt,
            .labelText = txt("amount"),
            .prefixIcon = Icon::payments,
            .suffixText = currency,
            .validator = [expense](const QString &text) { return logAmountError(text, expense); },
            .inputPattern = QStringLiteral("[0-9,]*[.]?[0-9]*")},
        nullptr, this);
    m_amount->setObjectName(QStringLiteral("log-amount-") + m_id);
    formatAmountWhileTyping(m_amount->effectiveController());
    layout->addWidget(captioned(txt("amount"), m_amount, this));

    // The day and the status: side by side from 560 wide.
    m_when = new QGridLayout;
    m_when->setHorizontalSpacing(12);
    m_when->setVerticalSpacing(12);
    const core::DateTime day = draft ? draft->date : core::Clock::system().now();
    const int year = day.year();
    const int now = core::Clock::system().now().year();
    auto *date = core::CraftedDatePicker::single(
        {.selectedDate = day,
            .onDateSelected = [this](core::DateTime chosen) { m_controller.setDate(m_id, chosen); },
            .label = txt("createdDate"),
            .firstDate = core::DateTime::local(std::min(year, 1900), 1, 1),
            .lastDate = core::DateTime::local(std::max(year, now + 10), 12, 31)},
        this);
    date->setObjectName(QStringLiteral("log-date-") + m_id);
    date->setAccessibleName(txt("createdDate"));
    QWidget *dateBox = captioned(txt("createdDate"), date, this);
    m_date = date;
    m_status = new core::AppPreferenceSwitchTile({.icon = Icon::pendingActions,
                                                     .title = expense ? txt("paid") : txt("resolved"),
                                                     .value = draft && draft->resolved,
                                                     .switchName = QStringLiteral("log-status-") + m_id},
        this);
    m_status->switchControl()->setAccessibleName(expense ? txt("paid") : txt("resolved"));
    connect(m_status, &core::AppPreferenceSwitchTile::changed, this,
        [this](bool value) { m_controller.setResolved(m_id, value); });
    QWidget *statusBox = captioned(txt("status"), m_status, this);
    // The card starts stacked, with the status below the day; `resizeEvent` moves the status box
    // up once there is room.
    m_when->addWidget(dateBox, 0, 0, Qt::AlignTop);
    m_when->addWidget(statusBox, 1, 0, Qt::AlignTop);
    layout->addLayout(m_when);

    // Edits go to the controller as they are typed, except while `sync()` is filling the fields
    // with the controller's own values.
    connect(m_title, &core::CraftedTextFormField::textChanged, this, [this](const QString &text) {
        if (!m_syncing)
            m_controller.setTitle(m_id, text);
    });
    connect(m_description, &core::CraftedTextFormField::textChanged, this, [this](const QString &text) {
        if (!m_syncing)
            m_controller.setDescription(m_id, text);
    });
    connect(m_amount, &core::CraftedTextFormField::textChanged, this, [this](const QString &text) {
        if (!m_syncing)
            m_controller.setAmount(m_id, text);
    });
    // Runs last because it uses all the widgets made above, and it sets what the constructor
    // leaves open, such as which of the remove button and the saved mark shows.
    sync();
}

// Brings the card in line with its draft. When the draft is gone the card is left as it is, since
// the form is about to drop it.
void PropertyLogEntryCard::sync()
{
    const catalogue::PropertyLogEntryDraft *draft = m_controller.draft(m_id);
    if (!draft)
        return;
    // Setting text raises `textChanged`, and without this flag the handlers would send the same
    // values back to the controller in the middle of a sync.
    m_syncing = true;
    for (auto [field, text] : {std::pair {m_title, draft->title},
             std::pair {m_description, draft->description}, std::pair {m_amount, draft->amount}}) {
        // Matching text is left alone, so that a sync set off by typing does not rewrite the field
        // under the user's cursor.
        if (field->text() != text)
            field->setText(text);
    }
    m_syncing = false;
    // A draft is locked while a save is running and stays locked once it has been saved, so what
    // the card shows cannot drift from what was sent.
    const bool editable = !m_controller.saving() && !draft->saved;
    for (QWidget *field : {static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_description),
             static_cast<QWidget *>(m_amount), m_date})
        field->setEnabled(editable);
    // An entry opened for editing cannot be taken out of the form, nor can one already saved; the
    // saved mark takes the button's place for the latter.
    m_remove->setVisible(!m_controller.editingExisting() && !draft->saved);
    m_remove->setEnabled(editable);
    m_saved->setVisible(draft->saved);
    // The cast holds because the constructor stores nothing but the date picker in `m_date`.
    auto *picker = static_cast<core::CraftedDatePicker *>(m_date);
    if (picker->currentDate() != draft->date) {
        // Starts from the picker's present options, so the callback, the label and the date range
        // survive and only the chosen day changes.
        core::CraftedDatePickerOptions options = picker->options();
        options.selectedDate = draft->date;
        picker->setOptions(options);
    }
    m_status->setValue(draft->resolved);
    m_status->setIcon(draft->resolved ? Icon::checkCircle : Icon::pendingActions);
    m_status->setEnabled(editable);
    m_status->tile()->setEnabled(editable);
    update();
}

// Both checks run before the results are joined; `&&` between the two calls would skip the amount
// when the title fails, and its message would not appear.
bool PropertyLogEntryCard::validate()
{
    const bool title = m_title->validate();
    const bool amount = m_amount->validate();
    return title && amount;
}

void PropertyLogEntryCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool sideBySide = width() >= 560;
    // Most resizes do not cross the limit, and the grid is then left untouched.
    if (sideBySide == m_whenSideBySide)
        return;
    m_whenSideBySide = sideBySide;
    // Looks in the cell the status box is leaving: row 1, column 0 when going side by side, row 0,
    // column 1 when going back to stacked.
    QLayoutItem *status = m_when->itemAtPosition(sideBySide ? 1 : 0, sideBySide ? 0 : 1);
    if (!status)
        return;
    QWidget *box = status->widget();
    m_when->removeWidget(box);
    if (sideBySide)
        m_when->addWidget(box, 0, 1, Qt::AlignTop);
    else
        m_when->addWidget(box, 1, 0, Qt::AlignTop);
    m_when->setColumnStretch(0, 1);
    // The second column gives up its stretch when stacked; otherwise the empty column would go on
    // taking half the width.
    m_when->setColumnStretch(1, sideBySide ? 1 : 0);
}

void PropertyLogEntryCard::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the smoothed edge inside the widget: a card of 300 by 100 is
    // filled over 299 by 99.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    QColor fill = core::qc(core::KitTheme::current().scheme.surfaceContainerHigh);
    // The fill is partly see-through, so the surface behind the card tints it.
    fill.setAlphaF(0.72);
    painter.fillPath(path, fill);
}

// --- PropertyLogEntryForm ---

PropertyLogEntryForm::PropertyLogEntryForm(catalogue::PropertyLogEntryController &controller,
    QString currency, QList<settings::PropertyLogTemplate> templates, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_currency(std::move(currency)),
      m_templates(std::move(templates))
{
    setObjectName(QStringLiteral("propertyLogEntryForm"));
    const Theme &theme = core::KitTheme::current();
    const bool expense = m_controller.logType() == core::LogType::expense;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(detailsLabel(expense ? txt("expenses") : txt("commonIssues"),
        theme.text.titleSmall.withWeight(700), theme.scheme.onSurface, this));
    layout->addSpacing(6);
    auto *chips = new ChipWrap(this);
    for (const settings::PropertyLogTemplate &value : m_templates) {
        const QString label = templateLabel(value);
        auto *chip = new core::CraftedChip(label, 0, chips);
        chip->setObjectName(QStringLiteral("log-suggestion-") + value.id);
        chip->setAccessibleName(label);
        chip->setFocusPolicy(Qt::StrongFocus);
        // The template and its label are copied into the handler. The selection is asked for at
        // the click, not when the chip is made, so each click requests the opposite of the state
        // at that moment.
        connect(chip, &QAbstractButton::clicked, this, [this, value, label] {
            m_controller.toggleTemplate(
                value.id, value.defaultAmount, !m_controller.isSuggestionSelected(label), label);
        });
        chips->addWidget(chip);
        // Chips are appended in the order of `m_templates`, and `sync()` relies on the same index
        // meaning the same suggestion in both lists.
        m_chips.append(chip);
    }
    layout->addWidget(chips);
    layout->addSpacing(12);
    m_cardsBox = new QWidget(this);
    auto *cards = new QVBoxLayout(m_cardsBox);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(12);
    layout->addWidget(m_cardsBox);
    layout->addSpacing(12);
    m_add = new QPushButton(QString::fromUcs4(&Icon::add, 1) + QLatin1Char(' ')
            + (expense ? txt("addCustomExpense") : txt("addIssue")),
        this);
    m_add->setObjectName(QStringLiteral("add-custom-log-entry"));
    // The visible text begins with an icon glyph, so the accessible name is given as the words
    // alone.
    m_add->setAccessibleName(expense ? txt("addCustomExpense") : txt("addIssue"));
    m_add->setMinimumHeight(40);
    // This adds a draft to the controller; the card for it is made by the next `sync()`.
    connect(m_add, &QPushButton::clicked, this, [this] { m_controller.add(); });
    layout->addWidget(m_add, 0, Qt::AlignLeft);
    sync();
}

void PropertyLogEntryForm::sync()
{
    for (int i = 0; i < m_chips.size() && i < m_templates.size(); ++i) {
        const QString label = templateLabel(m_templates[i]);
        m_chips[i]->setSelected(m_controller.isSuggestionSelected(label));
        m_chips[i]->setEnabled(!m_controller.isSuggestionLocked(label));
    }
    // Cards by draft id, so that a card keeps its fields while drafts before it come or go.
    const std::vector<catalogue::PropertyLogEntryDraft> drafts = m_controller.entries();
    QSet<QString> present;
    auto *cards = static_cast<QVBoxLayout *>(m_cardsBox->layout());
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        const QString &id = drafts[i].id;
        present.insert(id);
        // `value()` gives null for an id not seen before, which is how a new draft is told from
        // one that has its card. A new card syncs itself in its constructor.
        PropertyLogEntryCard *card = m_cards.value(id);
        if (!card) {
            card = new PropertyLogEntryCard(m_controller, id, m_currency, m_cardsBox);
            m_cards.insert(id, card);
        } else {
            card->sync();
        }
        // Positions before `i` are already settled, so putting the card at `i` is enough. With
        // cards A, B, C and drafts B, C, the order goes from A, B, C to B, A, C and then B, C, A,
        // which leaves the outdated A last for the loop below. A new card has index -1 and is
        // inserted the same way.
        if (cards->indexOf(card) != int(i)) {
            cards->removeWidget(card);
            cards->insertWidget(int(i), card);
        }
    }
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        cards->removeWidget(it.value());
        it.value()->hide();
        // Deletion waits for the event loop, because the sync may have been started by a click on
        // this card's own remove button. The card is hidden first so that it disappears at once.
        it.value()->deleteLater();
        // `erase` returns the next entry, which is why only the branch that keeps a card advances
        // the iterator.
        it = m_cards.erase(it);
    }
    // Editing an existing entry concerns that entry alone, so no further ones can be added.
    m_add->setVisible(!m_controller.editingExisting());
    m_add->setEnabled(!m_controller.saving());
}

// The loop does not stop at the first failure, so each invalid card shows its messages. A draft
// that has no card yet is passed over and does not count as invalid.
bool PropertyLogEntryForm::validate()
{
    bool valid = true;
    for (const catalogue::PropertyLogEntryDraft &draft : m_controller.entries())
        if (PropertyLogEntryCard *card = m_cards.value(draft.id); card && !card->validate())
            valid = false;
    return valid;
}

// --- PropertyRecordFormFields ---

PropertyRecordFormFields::PropertyRecordFormFields(QList<Control> controls, QWidget *parent)
    : QWidget(parent), m_controls(std::move(controls)), m_grid(new QGridLayout(this))
{
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(12);
    for (const Control &control : m_controls)
        control.widget->setParent(this);
    // Starts in one column; the first resize to 700 or wider switches to two.
    arrange(false);
}

void PropertyRecordFormFields::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool twoColumn = width() >= 700;
    if (twoColumn != m_twoColumn)
        arrange(twoColumn);
}

// Single-line controls fill two columns in pairs when there is room, and the others take a whole
// row. Four single-line controls followed by a full-width one land in cells (0,0), (0,1), (1,0)
// and (1,1), with the last across row 2.
void PropertyRecordFormFields::arrange(bool twoColumn)
{
    m_twoColumn = twoColumn;
    // All controls leave the grid before they are placed again, so none keeps an entry in its old
    // cell.
    for (const Control &control : m_controls)
        m_grid->removeWidget(control.widget);
    int row = 0, column = 0;
    for (const Control &control : m_controls) {
        if (twoColumn && control.singleLine) {
            m_grid->addWidget(control.widget, row, column, Qt::AlignTop);
            if (++column == 2) {
                column = 0;
                ++row;
            }
            continue;
        }
        // A row with only its first cell filled is closed here, or the full-width control would be
        // laid over the one already in it.
        if (column != 0) {
            column = 0;
            ++row;
        }
        m_grid->addWidget(control.widget, row++, 0, 1, twoColumn ? 2 : 1, Qt::AlignTop);
    }
    m_grid->setColumnStretch(0, 1);
    m_grid->setColumnStretch(1, twoColumn ? 1 : 0);
    // Each control keeps its place in the tab order: top to bottom, start to end.
    for (int i = 1; i < m_controls.size(); ++i)
        setTabOrder(m_controls[i - 1].widget, m_controls[i].widget);
}

// --- PropertyOwnerEntryForm ---

PropertyOwnerEntryForm::PropertyOwnerEntryForm(QLineEdit *name, QLineEdit *email, QLineEdit *phone,
    QLineEdit *percentage, bool primary, std::function<void(bool)> onPrimary, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("propertyOwnerEntryForm"));
    // Makes one captioned field around an existing line edit. Each field is also recorded in
    // `m_fields`, which is the list that `validate()` and `releaseEditors()` go through; a field
    // made another way would be missed by both.
    const auto field = [this](QLineEdit *editor, const char *label, char32_t icon, const QString &name,
                           std::function<std::optional<QString>(const QString &)> check,
                           const QString &suffix = {}, const QString &pattern = {}) {
        auto *f = new core::CraftedTextFormField({.labelText = txt(label),
                                                     .prefixIcon = icon,
                                                     .suffixText = suffix,
                                                     .validator = std::move(check),
                                                     .inputPattern = pattern},
            editor, this);
        f->setObjectName(name);
        m_fields.append(f);
        // The label stays above the field once it is filled.
        return captioned(txt(label), f, this);
    };
    QList<PropertyRecordFormFields::Control> controls;
    controls.append({field(name, "ownerName", Icon::person, QStringLiteral("owner-name"), requiredError)});
    controls.append({field(email, "email", Icon::mail, QStringLiteral("owner-email"), ownerEmailError)});
    controls.append({field(
        phone, "phoneNumber", Icon::phone, QStringLiteral("owner-phone"),
        [](const QString &) -> std::optional<QString> { return std::nullopt; }, {},
        QStringLiteral("[0-9+() -]*"))});
    // The pattern keeps out signs and letters but not large numbers, so a typed "150" is caught by
    // `ownershipShareError` when the form is validated.
    controls.append({field(percentage, "percentage", Icon::percent, QStringLiteral("owner-percentage"),
        ownershipShareError, QStringLiteral("%"), QStringLiteral("[0-9]*[.]?[0-9]*"))});
    m_primary = new core::AppPreferenceSwitchTile({.icon = primary ? Icon::star : Icon::starBorder,
                                                      .title = txt("primaryContact"),
                                                      .value = primary,
                                                      .switchName = QStringLiteral("owner-primary")},
        this);
    m_primary->switchControl()->setAccessibleName(txt("primaryContact"));
    connect(m_primary, &core::AppPreferenceSwitchTile::changed, this, [this, onPrimary](bool value) {
        // The star is updated before the callback runs, so the tile already shows the new state
        // when the host hears of it. The callback may be empty.
        setPrimary(value);
        if (onPrimary)
            onPrimary(value);
    });
    // Marked as not single-line, so the switch gets a row of its own in the two-column layout.
    controls.append({m_primary, false});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PropertyRecordFormFields(std::move(controls), this));
}

bool PropertyOwnerEntryForm::validate()
{
    bool valid = true;
    // The call stands before `valid` on purpose: the other way round, `&&` would skip the
    // remaining fields after the first failure and their messages would not show.
    for (core::CraftedTextFormField *field : m_fields)
        valid = field->validate() && valid;
    return valid;
}

// The line edits came from outside through the constructor, so this clears each field's
// controller. The switch has no line edit and is not touched.
void PropertyOwnerEntryForm::releaseEditors()
{
    for (core::CraftedTextFormField *field : m_fields)
        field->setController(nullptr);
}

// Sets the switch and its icon together, so the star is filled exactly when the owner is the
// primary contact.
void PropertyOwnerEntryForm::setPrimary(bool primary)
{
    m_primary->setValue(primary);
    m_primary->setIcon(primary ? Icon::star : Icon::starBorder);
}

// --- PropertyRecordSaveButton ---

PropertyRecordSaveButton::PropertyRecordSaveButton(QWidget *parent)
    : PropertyActionButton({.label = txt("save"), .icon = Icon::save, .expand = false, .height = 48}, parent)
{
    setObjectName(QStringLiteral("record-save"));
    setFocusPolicy(Qt::StrongFocus);
}

void PropertyRecordSaveButton::setState(const QString &label, bool enabled, bool busy)
{
    // Starts from the current options, so the icon, the height and the other settings of the
    // constructor are kept.
    Options next = options();
    next.label = label;
    next.enabled = enabled;
    next.isLoading = busy;
    setOptions(next);
    // A busy button stays enabled as a widget even when `enabled` is false, since Qt takes
    // keyboard focus away from a disabled one; the options still carry the real `enabled` value.
    setEnabled(enabled || busy);
    setAccessibleName(label);
}

} // namespace properties

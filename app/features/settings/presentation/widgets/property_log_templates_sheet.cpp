/*
 * Shows and edits the expense and issue templates kept in the app settings, in a modal sheet with
 * three views: the list, an editor and a removal question. Small state changes pick the view, and
 * rebuild() then replaces the whole content widget. Lists are read afresh from the settings
 * controller's state, changed as a copy and sent back in an UpdateSettingsEvent; the controller's
 * stateChanged then redraws the list. TemplateRules holds the title and amount rules apart from
 * the widgets. The two field pointers are valid only while the editor is the built view.
 */
#include "features/settings/presentation/widgets/property_log_templates_sheet.h"

#include "core/kit/crafted_modal.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_theme.h"
#include "core/kit/preference_rows.h"
#include "core/kit/small_controls.h"
#include "features/settings/presentation/controllers/settings_bloc.h"
#include "features/settings/presentation/widgets/settings_icons.h"
#include "features/settings/presentation/widgets/settings_rows.h"
#include "i18n/translations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

namespace settings {

namespace {

// Private-use code points: text made from them needs the KitIcon font family, as the row menu
// button and the removal icon set it.
constexpr char32_t receiptIcon = 0xe8b0;
constexpr char32_t buildIcon = 0xe869;
constexpr char32_t addIcon = 0xe145;
constexpr char32_t deleteIcon = 0xe872;
constexpr char32_t moreIcon = 0xe5d4;

QPushButton *button(const QString &label, const QString &name)
{
    auto *made = new QPushButton(label);
    made->setObjectName(name);
    made->setAccessibleName(label);
    made->setCursor(Qt::PointingHandCursor);
    made->setMinimumHeight(40);
    return made;
}

} // namespace

// A template with a localizationKey is shown by its translation, and its stored title is then not
// used.
QString TemplateRules::shownTitle(
    const PropertyLogTemplate &value, const std::function<QString(const QString &)> &text)
{
    return value.localizationKey ? text(*value.localizationKey) : value.title;
}

// For display only: two decimals with English grouping, so 1234.5 goes from "1,234.50" to
// "1,234.5", and 1200 from "1,200.00" to "1,200". Zeros are cut only when there is a point, so
// those of a whole number stay.
QString TemplateRules::amountText(double amount)
{
    QLocale english(QLocale::English);
    QString shown = english.toString(amount, 'f', 2);
    // "#,##0.##": no trailing zeros after the point.
    if (shown.contains(u'.')) {
        while (shown.endsWith(u'0'))
            shown.chop(1);
        if (shown.endsWith(u'.'))
            shown.chop(1);
    }
    return shown;
}

// For the text field: unlike amountText it writes no grouping commas, so 1200 gives "1200" and
// 12.5 gives "12.5".
QString TemplateRules::editableAmount(double amount)
{
    QString shown = QString::number(amount, 'f', 16);
    if (shown.contains(u'.')) {
        while (shown.endsWith(u'0'))
            shown.chop(1);
        if (shown.endsWith(u'.'))
            shown.chop(1);
    }
    return shown;
}

// Validates the typed texts against the list. On success value is set; otherwise it stays empty
// and at least one error is set. Title and amount are judged independently, so both errors can
// come back from one call.
TemplateRules::Checked TemplateRules::check(const QString &titleText, const QString &amountText,
    const std::optional<PropertyLogTemplate> &editing, const QList<PropertyLogTemplate> &list,
    const std::function<QString(const QString &)> &text)
{
    Checked checked;
    const QString title = titleText.trimmed();
    QString amount = amountText.trimmed();
    // Commas count as grouping and are dropped: "1,200" reads as 1200. A text of commas alone
    // becomes empty and so means no default amount.
    amount.remove(u',');
    std::optional<double> number;
    if (!amount.isEmpty()) {
        bool ok = false;
        const double read = amount.toDouble(&ok);
        if (ok)
            number = read;
    }
    // Compares titles as shown, ignoring case, so a new "Fuel" clashes with a default whose
    // translation is "fuel". The template being edited is skipped by id, or saving it under its
    // own title would fail.
    const bool duplicate = std::any_of(list.begin(), list.end(), [&](const PropertyLogTemplate &other) {
        return (!editing || other.id != editing->id) && shownTitle(other, text).toLower() == title.toLower();
    });
    if (title.isEmpty())
        checked.titleError = text(QStringLiteral("required"));
    else if (duplicate)
        checked.titleError = text(QStringLiteral("recordOptionAlreadyExists"));
    if (!amount.isEmpty() && (!number || !std::isfinite(*number) || *number <= 0))
        checked.amountError = text(QStringLiteral("amountMustBeGreaterThanZero"));
    if (checked.titleError || checked.amountError)
        return checked;
    PropertyLogTemplate value;
    // Keeping the id lets saveEditor replace the entry in place; a new template gets a fresh UUID.
    // The localizationKey of the edited template is not carried over, so a saved default keeps the
    // title as typed whatever the language.
    value.id = editing ? editing->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    value.title = title;
    value.defaultAmount = amount.isEmpty() ? std::nullopt : number;
    checked.value = value;
    return checked;
}

// Keeps a reference to the controller, which therefore has to outlive the sheet.
PropertyLogTemplatesSheet::PropertyLogTemplatesSheet(
    SettingsBloc &bloc, std::function<QString(const QString &)> text, QWidget *parent)
    : QWidget(parent), m_bloc(bloc), m_text(std::move(text))
{
    setObjectName(QStringLiteral("propertyLogTemplatesSheet"));
    m_box = new QVBoxLayout(this);
    m_box->setContentsMargins(0, 0, 0, 0);
    // Only the list redraws on a state change. Rebuilding an open editor here would throw away
    // what was typed.
    connect(&bloc, &core::ControllerBase::stateChanged, this, [this] {
        if (view() == View::list)
            rebuild();
    });
    // Shown titles and labels follow the language; an open editor keeps what was typed.
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this, [this] {
        if (view() == View::editor)
            retranslateEditor();
        else
            rebuild();
    });
    rebuild();
}

// Derives the view from m_editorOpen and m_removing, the editor coming first. m_editing can't
// serve as the flag, since it is empty while a new template is being added.
PropertyLogTemplatesSheet::View PropertyLogTemplatesSheet::view() const
{
    if (m_editorOpen)
        return View::editor;
    return m_removing ? View::removal : View::list;
}

// Returns a copy, so callers may change it freely; the controller's state changes only through
// store().
QList<PropertyLogTemplate> PropertyLogTemplatesSheet::currentList() const
{
    const AppSettings &now = m_bloc.state().settings;
    return m_kind == TemplateKind::expense ? now.expenseTemplates : now.issueTemplates;
}

void PropertyLogTemplatesSheet::showKind(TemplateKind kind)
{
    m_kind = kind;
    rebuild();
}

// An empty value opens the editor for a new template. The pending removal is dropped so that one
// view's state doesn't linger behind another.
void PropertyLogTemplatesSheet::openEditor(std::optional<PropertyLogTemplate> value)
{
    m_removing.reset();
    m_editing = std::move(value);
    m_editorOpen = true;
    rebuild();
}

void PropertyLogTemplatesSheet::askRemoval(const PropertyLogTemplate &value)
{
    m_editorOpen = false;
    m_editing.reset();
    m_removing = value;
    rebuild();
}

void PropertyLogTemplatesSheet::backToList()
{
    m_editorOpen = false;
    m_editing.reset();
    m_removing.reset();
    rebuild();
}

// Puts the list back under the current kind and sends the complete settings, built from the state
// at this moment, so the other settings go along unchanged.
void PropertyLogTemplatesSheet::store(QList<PropertyLogTemplate> list)
{
    const AppSettings &now = m_bloc.state().settings;
    AppSettings next = m_kind == TemplateKind::expense ? now.copyWith({.expenseTemplates = std::move(list)})
                                                       : now.copyWith({.issueTemplates = std::move(list)});
    m_bloc.add(UpdateSettingsEvent {std::move(next)});
}

// Needs the editor to be the built view, as it reads both fields. Both errors are handed over on
// each check, so a corrected field doesn't keep its old message.
TemplateRules::Checked PropertyLogTemplatesSheet::checkEditor()
{
    TemplateRules::Checked checked
        = TemplateRules::check(m_titleField->text(), m_amountField->text(), m_editing, currentList(), m_text);
    m_titleField->setErrorText(checked.titleError);
    m_amountField->setErrorText(checked.amountError);
    return checked;
}

// Everything is read from the fields before rebuild(), which replaces them. The editor is then
// built in the new language and the typed texts are put back.
void PropertyLogTemplatesSheet::retranslateEditor()
{
    // A title still as the editor gave it (a default's text) reads in the new language.
    const QString title = m_titleField->text();
    // Must be worked out before rebuild(), because buildEditor overwrites m_givenTitle with the
    // text in the new language.
    const bool given = title == m_givenTitle || (m_editing && title == m_editing->title);
    const QString amount = m_amountField->text();
    const bool errorsShown = !m_titleField->errorText().isEmpty() || !m_amountField->errorText().isEmpty();
    const bool amountFocused = m_amountField->editor()->hasFocus();
    rebuild();
    if (!given)
        m_titleField->setText(title);
    m_amountField->setText(amount);
    // Checking again produces the messages in the new language; without errors on show before,
    // none are raised now.
    if (errorsShown)
        checkEditor();
    // buildEditor has just queued a focus on the title. Clearing m_focusTitle makes that call do
    // nothing, so the cursor stays in the amount field.
    if (amountFocused) {
        m_focusTitle = false;
        m_amountField->editor()->setFocus();
    }
}

// With an invalid entry the editor stays open and shows the errors. Otherwise the template
// replaces the one with the same id, or is appended if the list has none.
void PropertyLogTemplatesSheet::saveEditor()
{
    const TemplateRules::Checked checked = checkEditor();
    if (!checked.value)
        return;
    QList<PropertyLogTemplate> list = currentList();
    const auto at = std::find_if(list.begin(), list.end(),
        [&](const PropertyLogTemplate &other) { return other.id == checked.value->id; });
    if (at != list.end())
        *at = *checked.value;
    else
        list.append(*checked.value);
    // The editor is closed before store(), so a stateChanged that follows finds the list view and
    // redraws it.
    m_editorOpen = false;
    m_editing.reset();
    store(std::move(list));
    rebuild();
}

// The old page lives until its deferred deletion, so a second call can arrive after the first has
// cleared m_removing; the guard ends it there.
void PropertyLogTemplatesSheet::confirmRemoval()
{
    if (!m_removing)
        return;
    QList<PropertyLogTemplate> list = currentList();
    const QString id = m_removing->id;
    list.removeIf([&](const PropertyLogTemplate &value) { return value.id == id; });
    m_removing.reset();
    store(std::move(list));
    rebuild();
}

// Call it after changing the state that view() reads.
void PropertyLogTemplatesSheet::rebuild()
{
    // Rebuilds often start from a signal of a widget inside the old page, so deleting it at once
    // would destroy the sender during its own signal. It is hidden meanwhile so that it doesn't
    // show beside the new page.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    // Both pointed into the old page; only buildEditor sets them again.
    m_titleField = m_amountField = nullptr;
    switch (view()) {
    case View::list:
        m_content = buildList();
        break;
    case View::editor:
        m_content = buildEditor();
        break;
    case View::removal:
        m_content = buildRemoval();
        break;
    }
    m_box->addWidget(m_content);
}

QWidget *PropertyLogTemplatesSheet::buildList()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *bar = new QHBoxLayout;
    // One of the two lists, chosen on a segmented track that shows which.
    auto *kinds = new core::CraftedSegmentedToggle(
        {{int(TemplateKind::expense), m_text(QStringLiteral("expenses")), SettingsIcon::payments},
            {int(TemplateKind::issue), m_text(QStringLiteral("issues")), buildIcon}});
    kinds->setObjectName(QStringLiteral("templates-kind"));
    kinds->setAccessibleName(m_text(QStringLiteral("recordOptions")));
    // Selected before the connection below is made, so setting the starting choice can't lead to
    // showKind and another rebuild.
    kinds->setSelectedValue(int(m_kind));
    // A little over its own measure, which leaves the longer label no room to spare.
    kinds->setFixedSize(kinds->sizeHint() + QSize(8, 0));
    connect(kinds, &core::CraftedSegmentedToggle::changed, this, [this, kinds](const QVariant &value) {
        // Read before showKind, which hides this track and so takes its focus. Afterwards
        // m_content is the new page, and the new track is found there by its object name.
        const bool focused = kinds->hasFocus();
        showKind(TemplateKind(value.toInt()));
        // The keyboard stays on the track that took its choice.
        if (focused)
            if (auto *again = m_content->findChild<QWidget *>(QStringLiteral("templates-kind")))
                again->setFocus();
    });
    bar->addWidget(kinds);
    bar->addStretch();
    auto *add = button(m_text(QStringLiteral("addRecordOption")), QStringLiteral("templates-add"));
    connect(add, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    bar->addWidget(add);
    column->addLayout(bar);

    const QList<PropertyLogTemplate> list = currentList();
    // The bar above is already in place, so templates can still be added and the kind switched
    // when the list is empty.
    if (list.isEmpty()) {
        auto *empty = new QLabel(m_text(QStringLiteral("noRecordOptions")));
        empty->setObjectName(QStringLiteral("templates-empty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        core::followTextLook(
            empty, [](const Theme &th) { return th.text.bodyMedium; },
            [](const Theme &th) { return th.scheme.onSurfaceVariant; });
        column->addWidget(empty);
        column->addStretch();
        return page;
    }
    const QString currency = m_bloc.state().settings.baseCurrencyCode;
    QList<QWidget *> rows;
    for (const PropertyLogTemplate &value : list) {
        auto *menuButton = new QToolButton;
        menuButton->setObjectName(QStringLiteral("record-template-actions-") + value.id);
        menuButton->setText(glyph(moreIcon));
        menuButton->setFont([] {
            QFont font;
            font.setFamily(core::KitIcon::family());
            font.setPixelSize(20);
            return font;
        }());
        // Named with its row, so that a screen reader tells one row's actions from another's.
        const QString shownTitle = TemplateRules::shownTitle(value, m_text);
        menuButton->setAccessibleName(m_text(QStringLiteral("edit")) + QStringLiteral(" / ")
            + m_text(QStringLiteral("remove")) + QStringLiteral(": ") + shownTitle);
        menuButton->setToolTip(m_text(QStringLiteral("more")));
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setAutoRaise(true);
        menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        // setMenu doesn't take ownership, so the button is made the parent and the menu goes with
        // its row.
        auto *menu = new QMenu(menuButton);
        // The actions capture the template by value, since the list they come from is local to
        // this method.
        menu->addAction(m_text(QStringLiteral("edit")), this, [this, value] { openEditor(value); });
        menu->addAction(m_text(QStringLiteral("remove")), this, [this, value] { askRemoval(value); });
        menuButton->setMenu(menu);
        // A default of 1200.5 with the base currency EUR reads "1,200.5 EUR".
        const QString amount = value.defaultAmount
            ? TemplateRules::amountText(*value.defaultAmount) + u' ' + currency
            : m_text(QStringLiteral("noDefaultAmount"));
        auto *row = settingsTileText(m_kind == TemplateKind::expense ? receiptIcon : buildIcon,
            TemplateRules::shownTitle(value, m_text), amount, menuButton,
            [this, value] { openEditor(value); });
        row->setObjectName(QStringLiteral("record-template-") + value.id);
        rows << row;
    }
    column->addWidget(settingsCard(rows));
    column->addStretch();
    return page;
}

// Starts a page with the back button on top and hands its layout out through column, for the
// caller to add its own widgets below.
QWidget *PropertyLogTemplatesSheet::pageWithBack(QVBoxLayout *&column)
{
    auto *page = new QWidget;
    column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *back = button(m_text(QStringLiteral("back")), QStringLiteral("templates-back"));
    back->setFlat(true);
    connect(back, &QPushButton::clicked, this, [this] { backToList(); });
    column->addWidget(back, 0, Qt::AlignLeft);
    return page;
}

QWidget *PropertyLogTemplatesSheet::buildEditor()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = pageWithBack(column);
    core::CraftedTextFormField::Options title;
    title.labelText = m_text(QStringLiteral("recordOptionName"));
    QString start = m_editing ? m_editing->title : QString();
    // A default is edited under its translated name, not its stored title. m_givenTitle remembers
    // this starting text so that retranslateEditor can tell an untouched title from a typed one.
    if (m_editing && m_editing->localizationKey)
        start = m_text(*m_editing->localizationKey);
    title.initialValue = start;
    m_givenTitle = start;
    m_titleField = new core::CraftedTextFormField(title);
    m_titleField->setObjectName(QStringLiteral("templates-title"));
    column->addWidget(m_titleField);
    core::CraftedTextFormField::Options amount;
    amount.labelText = m_text(QStringLiteral("defaultAmountOptional"));
    amount.initialValue = m_editing && m_editing->defaultAmount
        ? TemplateRules::editableAmount(*m_editing->defaultAmount)
        : QString();
    m_amountField = new core::CraftedTextFormField(amount);
    m_amountField->setObjectName(QStringLiteral("templates-amount"));
    column->addWidget(m_amountField);
    auto *save = button(m_text(QStringLiteral("save")), QStringLiteral("templates-save"));
    connect(save, &QPushButton::clicked, this, [this] { saveEditor(); });
    column->addWidget(save, 0, Qt::AlignRight);
    column->addStretch();
    m_focusTitle = true;
    // Queued because the page joins the sheet's layout only after this method returns. With the
    // field as context the call is dropped if the field is destroyed first, and m_focusTitle is
    // looked at only when it runs, so it can still be called off.
    QMetaObject::invokeMethod(
        m_titleField,
        [this, field = QPointer<QWidget>(m_titleField)] {
            if (field && m_focusTitle)
                field->setFocus();
        },
        Qt::QueuedConnection);
    return page;
}

// Needs m_removing to be set, which holds because view() gives removal only then.
QWidget *PropertyLogTemplatesSheet::buildRemoval()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = pageWithBack(column);
    auto *icon = new QLabel(glyph(deleteIcon));
    icon->setAlignment(Qt::AlignCenter);
    core::followTextLook(
        icon,
        [](const Theme &th) {
            TextStyle style = th.text.displaySmall;
            // Keeps the size of the display style but swaps in the icon font, without which the
            // code point wouldn't draw as the icon.
            style.family = core::KitIcon::family();
            return style;
        },
        [](const Theme &th) { return th.scheme.error; });
    column->addWidget(icon);
    auto *title = new QLabel(TemplateRules::shownTitle(*m_removing, m_text));
    title->setObjectName(QStringLiteral("templates-removal-title"));
    title->setAlignment(Qt::AlignCenter);
    core::followTextLook(
        title, [](const Theme &th) { return th.text.titleMedium.withWeight(700); },
        [](const Theme &th) { return th.scheme.onSurface; });
    column->addWidget(title);
    auto *message = new QLabel(m_text(QStringLiteral("removeRecordOptionConfirmation")));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    core::followTextLook(
        message, [](const Theme &th) { return th.text.bodyMedium; },
        [](const Theme &th) { return th.scheme.onSurfaceVariant; });
    column->addWidget(message);
    auto *actions = new QHBoxLayout;
    actions->addStretch();
    auto *cancel = button(m_text(QStringLiteral("cancel")), QStringLiteral("templates-cancel"));
    connect(cancel, &QPushButton::clicked, this, [this] { backToList(); });
    auto *remove = button(m_text(QStringLiteral("remove")), QStringLiteral("templates-remove"));
    connect(remove, &QPushButton::clicked, this, [this] { confirmRemoval(); });
    actions->addWidget(cancel);
    actions->addWidget(remove);
    column->addLayout(actions);
    column->addStretch();
    return page;
}

// The sheet gets its own copy of text, which is used again below for the modal's title and
// subtitle.
void showPropertyLogTemplatesSheet(
    QWidget *from, SettingsBloc &bloc, std::function<QString(const QString &)> text)
{
    auto *sheet = new PropertyLogTemplatesSheet(bloc, text);
    sheet->setMinimumHeight(420);
    core::CraftedModalOptions options;
    options.title = text(QStringLiteral("recordOptions"));
    options.subtitle = text(QStringLiteral("recordOptionsDescription"));
    options.titleIcon = core::ModalTitleIcon {SettingsIcon::tune, std::nullopt, std::nullopt};
    options.maxHeightFactor = 0.98;
    core::showCraftedModalBottomSheet(from, sheet, options);
}

} // namespace settings

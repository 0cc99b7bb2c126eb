/*
 * Takes the user through importing a workbook of property data: say where the rows go, choose a
 * file, map its columns, check a preview, confirm. The choices live in the form state and a few
 * page members, and build() makes the content anew from them whenever a choice changes which
 * controls are shown. Work goes out as events to two blocs; their states come back through
 * render() and onProperties(), which store the result and rebuild. An import can be confirmed only
 * from a preview, because the confirm button sends the request that the preview carries.
 */
#include "features/backup/presentation/pages/excel_import_page.h"
#include "features/backup/presentation/pages/excel_import_layout.h"

#include "config/router/page_subscription.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/details_card.h"
#include "core/kit/focus_place.h"
#include "core/kit/kit_theme.h"
#include "core/kit/modal_input_scope.h"
#include "features/backup/presentation/widgets/backup_icons.h"
#include "features/backup/presentation/widgets/backup_progress_view.h"
#include "features/backup/presentation/widgets/import_texts.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "i18n/refusal_texts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace backup {

using excel_import::card;
using excel_import::row;

namespace {

// A scope travels with each property request and comes back with its answer. It is also the key
// into m_loading, m_lists, m_listErrors and m_listParents, so the values must differ: both
// building lists ask for the type "building", and a shared scope would let one overwrite the
// other.
const QString sitesScope = QStringLiteral("excel_import_sites");
const QString buildingsScope = QStringLiteral("excel_import_buildings");
const QString siteChildrenScope = QStringLiteral("excel_import_site_children");

// The translation key of a placement check's message.
QString placementKey(const QString &message)
{
    // The lookup goes by the exact English text of the check's message, so a change of wording
    // there needs the same change here. A message that is not listed gives an empty key, and
    // startCheck() then shows the message itself.
    static const std::map<QString, QString> keys {
        {QStringLiteral("Building Name is required."), QStringLiteral("importBuildingNameRequired")},
        {QStringLiteral("Please select a Site."), QStringLiteral("importSelectSite")},
        {QStringLiteral("Building Name is required for the new building."),
            QStringLiteral("importBuildingNameRequiredNew")},
        {QStringLiteral("Please select a Building inside the Site."),
            QStringLiteral("importSelectSiteBuilding")},
        {QStringLiteral("Please select an existing Building."), QStringLiteral("importSelectBuilding")},
    };
    const auto found = keys.find(message);
    return found != keys.end() ? found->second : QString();
}

// The key must match the mapping's own spelling, such as "tenantName"; a misspelt one simply
// counts as a field without a column.
bool hasColumn(const ColumnMapping &mapping, const char *key)
{
    return mapping.column(QString::fromLatin1(key)).has_value();
}

} // namespace

ExcelImportPage::ExcelImportPage(BackupBloc &bloc, catalogue::PropertyBloc &properties,
    const routing::PageContext &context, Options options, QWidget *parent)
    : QWidget(parent), m_bloc(bloc), m_properties(properties), m_context(context),
      m_options(std::move(options))
{
    setObjectName(QStringLiteral("excelImportPage"));
    // Over the whole window: the page paints its own background.
    setAutoFillBackground(true);
    // The stack and the progress view are made before anything is subscribed to, since build() and
    // render() use them without a null check.
    m_stack = new QStackedLayout(this);
    m_progress = new BackupProgressView(m_context, this);
    // This only asks for the cancel. The progress view stays up until render() receives a state
    // other than BackupInProgress.
    m_progress->onCancel = [this] { m_bloc.add(CancelBackupRequested {}); };
    m_stack->addWidget(m_progress);
    // Colours, fonts and translated texts are read when a widget is made, so a change of
    // appearance needs new widgets.
    m_context.onAppearanceChanged(this, [this] { build(); });
    // A chooser's list takes the focus while open; its choice rebuilds the form meanwhile.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        // Stored only when a place is found, so the last one inside the content survives while the
        // focus is elsewhere; build() falls back on it.
        if (std::optional<core::FocusPlace> place = core::FocusPlace::of(m_content))
            m_lastFocus = std::move(place);
    });
    routing::subscribe(this, m_bloc, [this](const BackupState &state) { render(state, true); });
    connect(&m_properties, &core::ControllerBase::stateChanged, this, [this] { onProperties(); });
    m_context.keepCurrent(this, {.data = {core::DataType::property}},
        [this](const routing::PageChange &change) { readListsAgain(change); });
    // Only the site list is read up front. The building list and a site's children are asked for
    // when a choice on the form needs them.
    requestProperties(sitesScope, QStringLiteral("site"), std::nullopt);
}

// Asks for one list and notes how to treat its answer. A scope in m_loading shows a waiting notice
// instead of its chooser. A quiet request for a list already held stays out of m_loading, so the
// old entries remain usable until the new ones replace them; if that request fails, onProperties()
// ignores the error because nobody is waiting for it.
void ExcelImportPage::requestProperties(
    const QString &scope, const QString &type, std::optional<QString> parentId, bool quiet)
{
    if (!m_loading.contains(scope) && !(quiet && m_lists.contains(scope)))
        m_loading << scope;
    m_listErrors.erase(scope);
    // Recorded before the request goes out: onProperties() drops an answer whose scope is not in
    // this map and compares children with the parent stored here. It must also come before the
    // next line, which moves parentId away.
    m_listParents[scope] = parentId;
    m_properties.add(catalogue::PropertyGetByUserId {std::move(parentId), type, scope, false});
}

// m_listParents doubles as the record of which lists have been asked for, so exactly those are
// read again, each with its earlier parent. After an ordinary data change the reads are quiet and
// the old lists stay on show; after a change of workspace they are not, so each list shows as
// loading.
void ExcelImportPage::readListsAgain(const routing::PageChange &change)
{
    // Another workspace's lists are not shown meanwhile.
    if (change.workspace) {
        m_lists.clear();
        // The chosen ids came from the lists just dropped, so they go too; otherwise the form
        // would still point at a site or building of the former workspace.
        m_form.selectSite(std::nullopt);
        m_form.selectBuilding(std::nullopt);
    }
    // A copy, because requestProperties() writes to m_listParents while the loop runs.
    const std::map<QString, std::optional<QString>> asked = m_listParents;
    for (const auto &[scope, parent] : asked)
        requestProperties(scope, scope == sitesScope ? QStringLiteral("site") : QStringLiteral("building"),
            parent, !change.workspace);
    build();
}

// The signal brings no state, so the current one is read from the bloc and matched by scope. A
// failure counts only while its scope is in m_loading. A loaded list counts whenever its scope was
// once asked for, which is how the answer to a quiet request, absent from m_loading, still gets
// in.
void ExcelImportPage::onProperties()
{
    // A list that cannot be read says why, in place of waiting for good.
    if (const auto *failed = std::get_if<catalogue::PropertyError>(&m_properties.state())) {
        if (!failed->scope || !m_loading.contains(*failed->scope))
            return;
        m_lists[*failed->scope].clear();
        m_listErrors[*failed->scope] = failed->message;
        m_loading.removeAll(*failed->scope);
        build();
        return;
    }
    const auto *loaded = std::get_if<catalogue::PropertyLoaded>(&m_properties.state());
    if (!loaded || !loaded->scope || !m_listParents.contains(*loaded->scope))
        return;
    const QString scope = *loaded->scope;
    const QString type = scope == sitesScope ? QStringLiteral("site") : QStringLiteral("building");
    std::vector<std::pair<QString, QString>> list;
    // The answer is filtered here and not taken as it comes: entries without an id could not be
    // selected, and those of another type do not belong in the list.
    for (const properties::Property &p : loaded->properties) {
        if (!p.propertyId || p.propertyType != type)
            continue;
        // Children are compared with the parent asked for last. If site A was chosen and then site
        // B, a late answer for A adds none of A's buildings to the list shown under B.
        if (scope == siteChildrenScope && p.parentId != m_listParents[scope])
            continue;
        list.emplace_back(*p.propertyId, p.propertyName);
    }
    m_lists[scope] = std::move(list);
    m_loading.removeAll(scope);
    build();
}

QLabel *ExcelImportPage::label(const QString &text, QWidget *parent, bool muted)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    if (muted) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, core::qc(m_context.theme().scheme.onSurfaceVariant));
        l->setPalette(pal);
        l->setFont(m_context.theme().text.bodySmall.font());
    } else {
        l->setFont(m_context.theme().text.labelLarge.font());
    }
    return l;
}

// Replaces the page's content with one made from the present state. It notes the focus and the
// scroll position, takes the old tree out, builds the new one and puts both back. Since it reads
// nothing from the old input widgets, a handler must write its value to the form or a member
// before calling it, or the value is lost.
void ExcelImportPage::build()
{
    // A choice rebuilds the controls; the keyboard stays where it was.
    std::optional<core::FocusPlace> focus = core::FocusPlace::of(m_content);
    // While a chooser's popup has the focus no place is found in the content, so the one saved by
    // the focusChanged handler stands in.
    if (!focus && core::focusInKitPopup())
        focus = m_lastFocus;
    if (m_content) {
        if (auto *old = qobject_cast<QScrollArea *>(m_content))
            m_scrollValue = old->verticalScrollBar()->value();
        m_stack->removeWidget(m_content);
        // Off the page at once: the old controls are not found again before they go.
        m_content->hide();
        m_content->setParent(nullptr);
        // Deletion is deferred because build() is often called from a click or toggle handler of a
        // widget inside this very tree. Deleting at once would destroy the sender in the middle of
        // its own signal.
        m_content->deleteLater();
    }
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *holder = new QWidget;
    auto *outer = new QVBoxLayout(holder);
    outer->setContentsMargins(16, 16, 16, 16);
    auto *inner = new QWidget(holder);
    inner->setMaximumWidth(760);
    inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *title = new QLabel(m_context.text(QStringLiteral("desktopMenuImportExcel")), inner);
    title->setFont(m_context.theme().text.titleLarge.withWeight(700).font());
    column->addWidget(title);

    // While a preview is held it takes the place of the tabs and all their cards. The form state
    // is not touched, so resetting m_preview and calling build() brings the form back as it was.
    if (m_preview) {
        column->addWidget(previewPanel(*m_preview, inner));
    } else {
        // The two tabs keep their state; only what shows changes.
        auto *lease = new QPushButton(m_context.text(QStringLiteral("importTabLease")), inner);
        auto *payments = new QPushButton(m_context.text(QStringLiteral("importTabPayments")), inner);
        lease->setObjectName(QStringLiteral("importTabLease"));
        payments->setObjectName(QStringLiteral("importTabPayments"));
        auto *tabs = new QButtonGroup(inner);
        for (QPushButton *b : {lease, payments}) {
            b->setCheckable(true);
            b->setAccessibleName(b->text());
            tabs->addButton(b);
        }
        (m_paymentsTab ? payments : lease)->setChecked(true);
        // The tabs listen to clicked and not to toggled: the setChecked() call above can emit
        // toggled but not clicked, so only the user's own click leads to a rebuild.
        connect(lease, &QPushButton::clicked, this, [this] {
            m_paymentsTab = false;
            build();
        });
        connect(payments, &QPushButton::clicked, this, [this] {
            m_paymentsTab = true;
            build();
        });
        column->addWidget(row(inner, {lease, payments}, {1, 1}));
        if (!m_paymentsTab) {
            column->addWidget(placementCard(inner));
            column->addWidget(fileCard(false, inner));
            if (m_form.masterSheet())
                column->addWidget(mappingCard(false, inner));
        } else {
            auto *same = new QCheckBox(m_context.text(QStringLiteral("importSameFile")), inner);
            same->setObjectName(QStringLiteral("importSameFile"));
            same->setAccessibleName(same->text());
            // Set before the toggled handler is connected. The other way round, restoring a ticked
            // box would call build() from within build().
            same->setChecked(m_form.useSameFileForPayments());
            connect(same, &QCheckBox::toggled, this, [this](bool on) {
                m_form.setUseSameFileForPayments(on);
                build();
            });
            column->addWidget(
                card(m_context.text(QStringLiteral("importTabPayments")), icons::payments, {same}));
            if (!m_form.useSameFileForPayments())
                column->addWidget(fileCard(true, inner));
            if (m_form.paymentSheetNames())
                column->addWidget(mappingCard(true, inner));
        }
        column->addWidget(importArea(inner));
    }
    column->addStretch(1);
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    // The stretches 1, 100 and 1 give the form nearly all the width until it reaches its maximum
    // of 760; the two sides then share what is left. In a row 1000 wide, 240 remains, about 120 on
    // each side.
    centred->addWidget(inner, 100);
    centred->addStretch(1);
    outer->addLayout(centred);
    scroll->setWidget(holder);
    m_content = scroll;
    m_stack->addWidget(m_content);
    // The new content stays where the user had scrolled to, once its height allows it.
    if (const int restore = m_scrollValue; restore > 0) {
        QScrollBar *bar = scroll->verticalScrollBar();
        // The new scroll bar has no useful range until the content is laid out, and setValue()
        // clamps to the range, so the value is set again at each range change. With 300 to restore
        // and a maximum growing to 180 and then 420, the bar goes to 180, then to 300, and held is
        // deleted, which ends the connection. As a child of scroll it also goes when the content
        // does.
        auto *held = new QObject(scroll);
        connect(bar, &QScrollBar::rangeChanged, held, [bar, held, restore](int, int maximum) {
            bar->setValue(restore);
            if (maximum >= restore)
                held->deleteLater();
        });
        // Until the user scrolls.
        connect(bar, &QScrollBar::actionTriggered, held, &QObject::deleteLater);
    }
    // Chooses between the progress view and the new content. The false matters: render() answers
    // an arrived analysis or preview by calling build(), so passing true here would make the two
    // call each other without end, and would repeat the toast of a finished import at every
    // rebuild.
    render(m_bloc.state(), false);
    if (focus)
        focus->restoreIn(scroll);
}

core::CraftedDropdownField *ExcelImportPage::chooser(const QString &name, const QString &caption,
    const std::vector<std::pair<QVariant, QString>> &entries, const QVariant &current,
    std::function<void(const QVariant &)> changed, QWidget *parent)
{
    core::CraftedDropdownOptions options;
    // The label lookup runs long after this call, when the caller's entries may be gone, so it
    // keeps its own copy. Sharing it through a pointer lets the closure be copied without copying
    // the list.
    auto labels = std::make_shared<std::vector<std::pair<QVariant, QString>>>(entries);
    for (const auto &[value, text] : entries)
        options.items << value;
    options.value = current;
    // The invalid value is the entry that clears the choice; the kit lists it only when asked.
    options.includeNullOption
        = std::ranges::any_of(entries, [](const auto &entry) { return !entry.first.isValid(); });
    options.useNativeButton = true;
    options.fillWidth = true;
    options.itemLabel = [labels](const QVariant &item) -> std::optional<QString> {
        for (const auto &[value, text] : *labels)
            if (value == item)
                return text;
        return std::nullopt;
    };
    options.onChanged = std::move(changed);
    auto *field = new core::CraftedDropdownField(options, parent);
    field->setObjectName(name);
    field->setAccessibleName(caption);
    field->setCaption(caption);
    return field;
}

// Translates between an optional id and the chooser's QVariant values. The first entry has an
// invalid QVariant and means no choice: with nothing selected it is the current value, and picking
// it calls changed with nullopt. Any other entry hands over its id as a string.
core::CraftedDropdownField *ExcelImportPage::propertyChooser(const QString &name, const QString &caption,
    const QString &scope, const std::optional<QString> &selected,
    std::function<void(const std::optional<QString> &)> changed, QWidget *parent)
{
    std::vector<std::pair<QVariant, QString>> entries {
        {QVariant(), m_context.text(QStringLiteral("importChoose"))}};
    for (const auto &[id, label] : m_lists[scope])
        entries.emplace_back(id, label);
    return chooser(
        name, caption, entries, selected ? QVariant(*selected) : QVariant(),
        [changed = std::move(changed)](
            const QVariant &id) { changed(id.isValid() ? std::optional(id.toString()) : std::nullopt); },
        parent);
}

// The widgets are gathered in children in the order they are to appear, and card() receives them
// at the end. The local helpers capture by reference and so may run only during this call; the
// signal handlers they connect run later and therefore capture by value.
QWidget *ExcelImportPage::placementCard(QWidget *parent)
{
    QList<QWidget *> children;
    children << label(m_context.text(QStringLiteral("importMode")), parent);
    auto *group = new QButtonGroup(parent);
    QList<QWidget *> modes;
    const std::pair<const char *, const char *> modeKeys[] = {{"new", "importModeNew"},
        {"existing_site", "importModeSite"}, {"existing_building", "importModeBuilding"}};
    for (const auto &[mode, key] : modeKeys) {
        auto *b = new QPushButton(m_context.text(QString::fromLatin1(key)), parent);
        b->setObjectName(QStringLiteral("importMode_") + QString::fromLatin1(mode));
        b->setAccessibleName(b->text());
        b->setCheckable(true);
        b->setChecked(m_form.buildingMode() == QLatin1String(mode));
        group->addButton(b);
        const QString value = QString::fromLatin1(mode);
        connect(b, &QPushButton::clicked, this, [this, value] {
            // A click on the mode already in use changes nothing, so its list is not asked for
            // again and the form is not rebuilt.
            if (m_form.buildingMode() == value)
                return;
            m_form.setBuildingMode(value);
            // The request comes before build(), so the scope is already marked as loading and the
            // new form shows the waiting notice instead of claiming that there are no entries. The
            // mode "new" needs no list.
            if (value == QLatin1String("existing_site"))
                requestProperties(sitesScope, QStringLiteral("site"), std::nullopt);
            else if (value == QLatin1String("existing_building"))
                requestProperties(buildingsScope, QStringLiteral("building"), std::nullopt);
            build();
        });
        modes << b;
    }
    children << row(parent, modes, {1, 1, 1});

    const auto textField = [&](const QString &name, const QString &labelKey, const QString &hintKey,
                               const QString &value, auto setter) {
        children << label(m_context.text(labelKey), parent);
        auto *edit = new QLineEdit(value, parent);
        edit->setObjectName(name);
        edit->setPlaceholderText(m_context.text(hintKey));
        edit->setAccessibleName(m_context.text(labelKey));
        // Typing goes straight to the form state without a rebuild, which would replace the field
        // at every key press.
        connect(edit, &QLineEdit::textChanged, this,
            [this, setter](const QString &text) { setter(m_form, text); });
        children << edit;
        return edit;
    };
    const auto floors = [&] {
        auto *autoFloors = new QCheckBox(m_context.text(QStringLiteral("importAutoFloors")), parent);
        autoFloors->setObjectName(QStringLiteral("importAutoFloors"));
        autoFloors->setAccessibleName(autoFloors->text());
        autoFloors->setChecked(m_form.autoCreateFloors());
        connect(autoFloors, &QCheckBox::toggled, this, [this](bool on) {
            m_form.setAutoCreateFloors(on);
            build();
        });
        children << autoFloors;
        // With automatic floors the two sliders are left out; the toggle handler above rebuilds
        // the form to show or remove them.
        if (m_form.autoCreateFloors())
            return;
        const auto slider
            = [&](const QString &name, const QString &key, int value, int min, int max, auto setter) {
                  auto *caption = label(m_context.text(key, {QString::number(value)}), parent);
                  auto *s = new QSlider(Qt::Horizontal, parent);
                  s->setObjectName(name);
                  s->setAccessibleName(m_context.text(key, {QString::number(value)}));
                  s->setRange(min, max);
                  s->setValue(value);
                  // Connected after setValue(), so setting the slider up does not write to the
                  // form. While it is dragged, the caption and the accessible name are updated in
                  // place: a build() here would take the slider away from under the pointer.
                  connect(s, &QSlider::valueChanged, this, [this, caption, key, setter, s](int v) {
                      setter(m_form, v);
                      caption->setText(m_context.text(key, {QString::number(v)}));
                      s->setAccessibleName(caption->text());
                  });
                  children << caption << s;
              };
        slider(QStringLiteral("importFloorCount"), QStringLiteral("importFloorCount"), m_form.floorCount(), 1,
            50, [](ExcelImportFormState &f, int v) { f.setFloorCount(v); });
        slider(QStringLiteral("importBasementCount"), QStringLiteral("importBasementCount"),
            m_form.basementCount(), 0, 10, [](ExcelImportFormState &f, int v) { f.setBasementCount(v); });
    };
    const auto notice = [&](const QString &key) {
        auto *l = label(m_context.text(key), parent, true);
        l->setObjectName(QStringLiteral("importNotice"));
        children << l;
    };
    // A list's loading, its failure, or its emptiness; false when it has entries to offer.
    const auto listNotice = [&](const QString &scope, const QString &emptyKey) {
        // The order of the tests matters. A list being read again may still hold old entries or
        // none, so loading comes first. A failed list has been emptied by onProperties(), so the
        // error must be tested before emptiness, or the failure would read as having nothing to
        // choose from.
        if (m_loading.contains(scope)) {
            notice(QStringLiteral("importLoading"));
        } else if (const auto failed = m_listErrors.find(scope); failed != m_listErrors.end()) {
            auto *l = label(RefusalTexts::shown(m_context.translations(), failed->second), parent, true);
            l->setObjectName(QStringLiteral("importNotice"));
            children << l;
        } else if (m_lists[scope].empty()) {
            notice(emptyKey);
        } else {
            return false;
        }
        return true;
    };

    // The mode decides which controls follow. The last branch takes every value other than "new"
    // and "existing_site", so a fourth mode would need a branch of its own.
    const QString mode = m_form.buildingMode();
    if (mode == QLatin1String("new")) {
        textField(QStringLiteral("importSiteName"), QStringLiteral("importSiteName"),
            QStringLiteral("importSiteHint"), m_form.siteName(),
            [](ExcelImportFormState &f, const QString &t) { f.setSiteName(t); });
        textField(QStringLiteral("importBuildingName"), QStringLiteral("importBuildingName"),
            QStringLiteral("importBuildingHint"), m_form.buildingName(),
            [](ExcelImportFormState &f, const QString &t) { f.setBuildingName(t); });
        floors();
    } else if (mode == QLatin1String("existing_site")) {
        children << label(m_context.text(QStringLiteral("importSelectExistingSite")), parent);
        if (!listNotice(sitesScope, QStringLiteral("importNoSites"))) {
            children << propertyChooser(
                QStringLiteral("importSite"), m_context.text(QStringLiteral("importSelectExistingSite")),
                sitesScope, m_form.selectedSiteId(),
                [this](const std::optional<QString> &id) {
                    m_form.selectSite(id);
                    // The site is read back from the form after selectSite(), so clearing the
                    // choice sends no request. A new site needs its own children list, as the one
                    // held belongs to the site chosen before.
                    if (m_form.useExistingBuildingInSite() && m_form.selectedSiteId())
                        requestProperties(
                            siteChildrenScope, QStringLiteral("building"), m_form.selectedSiteId());
                    build();
                },
                parent);
        }
        if (m_form.selectedSiteId()) {
            auto *useExisting
                = new QCheckBox(m_context.text(QStringLiteral("importUseExistingBuilding")), parent);
            useExisting->setObjectName(QStringLiteral("importUseExistingBuilding"));
            useExisting->setAccessibleName(useExisting->text());
            useExisting->setChecked(m_form.useExistingBuildingInSite());
            connect(useExisting, &QCheckBox::toggled, this, [this](bool on) {
                m_form.setUseExistingBuildingInSite(on);
                // The box is offered only while a site is chosen, so there is a parent id to ask
                // with. Unticking needs no list, as the name field takes the chooser's place.
                if (on)
                    requestProperties(siteChildrenScope, QStringLiteral("building"), m_form.selectedSiteId());
                build();
            });
            children << useExisting;
            if (!m_form.useExistingBuildingInSite()) {
                textField(QStringLiteral("importBuildingName"), QStringLiteral("importBuildingName"),
                    QStringLiteral("importBuildingInSiteHint"), m_form.buildingName(),
                    [](ExcelImportFormState &f, const QString &t) { f.setBuildingName(t); });
                floors();
            } else if (!listNotice(siteChildrenScope, QStringLiteral("importNoSiteBuildings"))) {
                // No other control depends on which building is chosen, so the choice is stored
                // without a rebuild.
                children << propertyChooser(
                    QStringLiteral("importSiteBuilding"),
                    m_context.text(QStringLiteral("importSelectBuildingInSite")), siteChildrenScope,
                    m_form.selectedBuildingId(),
                    [this](const std::optional<QString> &id) { m_form.selectBuilding(id); }, parent);
            }
        }
    } else {
        children << label(m_context.text(QStringLiteral("importSelectExistingBuilding")), parent);
        if (!listNotice(buildingsScope, QStringLiteral("importNoBuildings"))) {
            children << propertyChooser(
                QStringLiteral("importBuilding"),
                m_context.text(QStringLiteral("importSelectExistingBuilding")), buildingsScope,
                m_form.selectedBuildingId(),
                [this](const std::optional<QString> &id) { m_form.selectBuilding(id); }, parent);
        }
        notice(QStringLiteral("importRoomsToExisting"));
    }
    return card(m_context.text(QStringLiteral("importPropertyStructure")), icons::apartment, children);
}

QWidget *ExcelImportPage::fileCard(bool payments, QWidget *parent)
{
    const std::optional<QString> path = payments ? m_form.paymentFilePath() : m_form.selectedFilePath();
    auto *choose = new QPushButton(
        m_context.text(path ? QStringLiteral("importChangeFile") : QStringLiteral("importChooseFile")),
        parent);
    choose->setObjectName(
        payments ? QStringLiteral("importChoosePaymentFile") : QStringLiteral("importChooseFile"));
    choose->setAccessibleName(choose->text());
    choose->setMinimumHeight(44);
    connect(choose, &QPushButton::clicked, this, [this, payments] { pick(payments); });
    QList<QWidget *> children {choose};
    if (path) {
        auto *name = label(QFileInfo(*path).fileName(), parent);
        name->setObjectName(QStringLiteral("importFileName"));
        children << name;
    }
    children << label(m_context.text(QStringLiteral("importFormats")), parent, true);
    return card(m_context.text(payments ? QStringLiteral("importSelectPaymentFile")
                                        : QStringLiteral("importSelectFile")),
        payments ? icons::payments : icons::upload, children);
}

// Returns the translation keys of the title and body for the first rule that is not met, or
// nothing. The order of the tests is therefore the order in which the user is led through the
// gaps. importArea() compares the title key with importWarnLeaseTitle, so that key has to be
// changed in both places.
std::optional<std::pair<QString, QString>> ExcelImportPage::warning() const
{
    const ColumnMapping &fields = m_form.fieldMapping();
    const bool defaultEnd = m_form.defaultEndDate().has_value();
    const bool defaultCycle = m_form.defaultPaymentCycle().has_value();
    // Payments need a complete lease mapping first: tenant, start and rent as columns, and end
    // date and payment cycle either as columns or as defaults. With the three columns and a
    // default end date but no cycle of either kind, the lease warning is returned and the payment
    // columns are not looked at yet.
    if (m_paymentsTab) {
        if (!hasColumn(fields, "tenantName") || !hasColumn(fields, "startDate")
            || !hasColumn(fields, "rentAmount") || (!hasColumn(fields, "endDate") && !defaultEnd)
            || (!hasColumn(fields, "paymentCycle") && !defaultCycle))
            return std::pair {QStringLiteral("importWarnLeaseTitle"), QStringLiteral("importWarnLeaseBody")};
        const ColumnMapping &payments = m_form.paymentMapping();
        if (!hasColumn(payments, "tenantName") || !hasColumn(payments, "paymentDate"))
            return std::pair {QStringLiteral("importMapPayments"), QStringLiteral("importWarnPaymentsBody")};
        return std::nullopt;
    }
    // The unit's name may be mapped in either of the two mappings; one is enough.
    const bool unit = hasColumn(m_form.skeletonMapping(), "unitName") || hasColumn(fields, "unitName");
    const bool tenant = hasColumn(fields, "tenantName");
    // Any lease field or default counts as the start of a contract. With nothing but a default
    // payment cycle, the unit warning comes first; once unitName is mapped, the tenant warning;
    // once tenantName is mapped, the one for the start date.
    const bool contract = hasColumn(fields, "startDate") || hasColumn(fields, "rentAmount")
        || hasColumn(fields, "endDate") || hasColumn(fields, "paymentCycle") || defaultEnd || defaultCycle;
    if (!unit && (contract || tenant))
        return std::pair {QStringLiteral("importWarnUnitTitle"), QStringLiteral("importWarnUnitBody")};
    if (contract && !tenant)
        return std::pair {QStringLiteral("importWarnTenantTitle"), QStringLiteral("importWarnTenantBody")};
    if (tenant && !hasColumn(fields, "startDate"))
        return std::pair {QStringLiteral("importWarnStartTitle"), QStringLiteral("importWarnStartBody")};
    if (tenant && !hasColumn(fields, "rentAmount"))
        return std::pair {QStringLiteral("importWarnRentTitle"), QStringLiteral("importWarnRentBody")};
    if (tenant && !hasColumn(fields, "endDate") && !defaultEnd)
        return std::pair {QStringLiteral("importWarnEndTitle"), QStringLiteral("importWarnEndBody")};
    if (tenant && !hasColumn(fields, "paymentCycle") && !defaultCycle)
        return std::pair {QStringLiteral("importWarnCycleTitle"), QStringLiteral("importWarnCycleBody")};
    // Units alone get this far, because without a tenant or any lease field nothing more is
    // required. An empty mapping gets here too, so having no warning does not mean that the import
    // can start; canProceed() decides that.
    return std::nullopt;
}

// The second half of the button's condition, next to warning(). Every linking key the form names
// must have a column in the skeleton mapping, and the main workbook must be chosen even on the
// payments tab. The contract test looks at the start date alone; warning() covers the other lease
// fields.
bool ExcelImportPage::canProceed() const
{
    for (const QString &key : m_form.linkingKeys())
        if (!m_form.skeletonMapping().column(key))
            return false;
    const bool tenant = hasColumn(m_form.fieldMapping(), "tenantName");
    const bool contract = hasColumn(m_form.fieldMapping(), "startDate");
    if (contract && !tenant)
        return false;
    if (m_paymentsTab
        && (!hasColumn(m_form.paymentMapping(), "tenantName")
            || !hasColumn(m_form.paymentMapping(), "paymentDate")))
        return false;
    return m_form.selectedFilePath().has_value();
}

QWidget *ExcelImportPage::importArea(QWidget *parent)
{
    auto *area = new QWidget(parent);
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const std::optional<std::pair<QString, QString>> warn = warning();
    if (warn) {
        auto *box = new QWidget(area);
        box->setObjectName(QStringLiteral("importWarning"));
        auto *boxColumn = new QVBoxLayout(box);
        auto *title = label(m_context.text(warn->first), box);
        title->setObjectName(QStringLiteral("importWarningTitle"));
        title->setFont(m_context.theme().text.titleSmall.withWeight(700).font());
        QPalette pal = title->palette();
        pal.setColor(QPalette::WindowText, core::qc(m_context.theme().scheme.error));
        title->setPalette(pal);
        boxColumn->addWidget(title);
        boxColumn->addWidget(label(m_context.text(warn->second), box));
        if (warn->first == QLatin1String("importWarnLeaseTitle")) {
            auto *go = new QPushButton(m_context.text(QStringLiteral("importGoToLease")), box);
            go->setObjectName(QStringLiteral("importGoToLease"));
            go->setAccessibleName(go->text());
            connect(go, &QPushButton::clicked, this, [this] {
                m_paymentsTab = false;
                build();
            });
            boxColumn->addWidget(go);
        }
        column->addWidget(
            card(m_context.text(QStringLiteral("importWarningHeading")), icons::warning, {box}));
        // With the lease mapping incomplete, the button that leads to the lease tab is the only
        // way on, so no import button is made. Under the other warnings that button is shown but
        // disabled.
        if (warn->first == QLatin1String("importWarnLeaseTitle"))
            return area;
    }
    auto *check = new QPushButton(
        m_context.text(m_paymentsTab ? QStringLiteral("importPayments") : QStringLiteral("importProcess")),
        area);
    check->setObjectName(QStringLiteral("importProcess"));
    check->setAccessibleName(check->text());
    check->setMinimumHeight(48);
    // Worked out once, when the area is made. A handler that changes something warning() or
    // canProceed() reads must call build(), or the button keeps its old state.
    check->setEnabled(!warn && canProceed());
    connect(check, &QPushButton::clicked, this, [this] { startCheck(); });
    column->addWidget(check);
    return area;
}

void ExcelImportPage::startCheck()
{
    // Placement is checked at the click, since typing a name or choosing a building does not
    // rebuild the form and a button state based on them would lag behind.
    if (const std::optional<QString> error = m_form.placementError()) {
        // The placement controls are on the lease tab, so an error found from the payments tab
        // first switches there and the user sees the fields the toast is about.
        m_paymentsTab = false;
        build();
        core::ToastOptions o;
        o.isError = true;
        const QString key = placementKey(*error);
        m_context.showToast(this, key.isEmpty() ? *error : m_context.text(key), o);
        return;
    }
    // This asks for a preview and imports nothing yet. The answer reaches render() as
    // BackupImportPreview, and the next build() shows it.
    m_bloc.add(PreviewBulkImportRequested {m_form.buildRequest()});
}

QWidget *ExcelImportPage::previewPanel(const BackupImportPreview &preview, QWidget *parent)
{
    QList<QWidget *> children;
    const ProcessBulkImportRequested &request = preview.request;
    QString where;
    if (request.placementMode == QLatin1String("existing_building"))
        where = m_context.text(QStringLiteral("importPreviewExisting"));
    else
        where = m_context.text(QStringLiteral("importPreviewBuilding"), {request.buildingName});
    const auto count = [&](int value, QStringView noun) { return importCount(value, noun, m_context); };
    auto *summary = label(m_context.text(QStringLiteral("importPreviewSummary"),
                              {count(preview.units, u"Units"), count(preview.tenants, u"Tenants"),
                                  count(preview.leases, u"Leases"), count(preview.payments, u"Payments")})
            + QStringLiteral("\n") + where,
        parent);
    summary->setObjectName(QStringLiteral("importPreviewSummary"));
    children << summary;
    // A header in the first row goes without mention. With headerRow at 3, the note names row 3,
    // so the user can tell whether the right row was taken for the headings.
    if (preview.headerRow > 1) {
        auto *header = label(
            m_context.text(QStringLiteral("importHeaderRowNote"), {QString::number(preview.headerRow)}),
            parent, true);
        header->setObjectName(QStringLiteral("importHeaderRowNote"));
        header->setWordWrap(true);
        children << header;
    }
    if (!preview.rejectedRows.isEmpty()) {
        auto *heading = label(importCountedText(QStringLiteral("importPreviewRejected"),
                                  int(preview.rejectedRows.size()), m_context),
            parent);
        QPalette pal = heading->palette();
        pal.setColor(QPalette::WindowText, core::qc(m_context.theme().scheme.error));
        heading->setPalette(pal);
        children << heading;
        QStringList shown;
        for (const QString &line : preview.rejectedRows)
            shown << rejectedRowText(line, m_context);
        // A read-only text box keeps a long list within the page: it scrolls by itself, and its
        // lines can be selected and copied.
        auto *rows = new QPlainTextEdit(shown.join(QLatin1Char('\n')), parent);
        rows->setObjectName(QStringLiteral("importRejectedRows"));
        rows->setAccessibleName(heading->text());
        rows->setReadOnly(true);
        rows->setMinimumHeight(120);
        children << rows;
    } else {
        children << label(m_context.text(QStringLiteral("importPreviewAllRead")), parent, true);
    }
    auto *back = new QPushButton(m_context.text(QStringLiteral("importBackToMapping")), parent);
    back->setObjectName(QStringLiteral("importBackToMapping"));
    back->setAccessibleName(back->text());
    connect(back, &QPushButton::clicked, this, [this] {
        m_preview.reset();
        build();
    });
    auto *go = new QPushButton(
        importCountedText(QStringLiteral("importConfirm"), preview.units, m_context), parent);
    go->setObjectName(QStringLiteral("importConfirm"));
    go->setAccessibleName(go->text());
    go->setMinimumHeight(48);
    // When no unit was read, the button is disabled and the way on is back to the mapping.
    go->setEnabled(preview.units > 0);
    // A copy, because preview refers to m_preview, which may be reset or replaced before the
    // handler runs. What is imported is thus the very request that was previewed, not one built
    // afresh from the form.
    const ProcessBulkImportRequested confirmed = preview.request;
    connect(go, &QPushButton::clicked, this, [this, confirmed] { m_bloc.add(confirmed); });
    children << row(parent, {back, go}, {1, 1});
    return card(m_context.text(QStringLiteral("importPreviewTitle")), icons::table, children);
}

void ExcelImportPage::pick(bool payments)
{
    // The file dialog is supplied by whoever creates the page; without one the button does
    // nothing. An empty path means that no file was chosen, and the earlier file and its mapping
    // stay.
    if (!m_options.pickWorkbook)
        return;
    const QString path = m_options.pickWorkbook(this);
    if (path.isEmpty())
        return;
    if (payments) {
        m_form.setPaymentFilePath(path);
        m_bloc.add(AnalyzePaymentsExcelRequested {path});
    } else {
        m_form.setSelectedFilePath(path);
        m_bloc.add(AnalyzeExcelRequested {path});
    }
    // Shows the new file name at once; the sheets follow when the analysis reaches render(). If
    // the bloc is already in progress, build() ends in render(), which keeps the progress view in
    // front.
    build();
}

void ExcelImportPage::render(const BackupState &state, bool arrived)
{
    // A state may come before the first build(), when there is no content to show. Nothing is lost
    // for the view, since build() calls render() itself once the content exists.
    if (!m_content)
        return;
    if (const auto *progress = std::get_if<BackupInProgress>(&state)) {
        m_progress->setProgress(*progress);
        m_stack->setCurrentWidget(m_progress);
        // Progress is reported many times in one run, but the scope is made once, at the first
        // report, and kept until another kind of state arrives.
        if (!m_inputScope)
            m_inputScope = new core::ModalInputScope(m_progress);
        return;
    }
    // Runs for every state other than progress, including those where no scope was made; deleting
    // a null pointer does nothing.
    delete m_inputScope.data();
    m_stack->setCurrentWidget(m_content);
    if (!arrived)
        return;
    // Each outcome is handled once, when it arrives.
    if (const auto *analysed = std::get_if<BackupExcelAnalyzed>(&state)) {
        // The form takes in the sheets before the rebuild, because build() asks the form whether
        // there is a mapping card to show.
        m_form.mainWorkbookAnalyzed(ExcelSheetInfo {analysed->sheetNames, analysed->sheetColumns});
        build();
    } else if (const auto *payments = std::get_if<BackupPaymentsExcelAnalyzed>(&state)) {
        m_form.paymentsWorkbookAnalyzed(ExcelSheetInfo {payments->sheetNames, payments->sheetColumns});
        build();
    } else if (const auto *preview = std::get_if<BackupImportPreview>(&state)) {
        // Kept as a member, since later rebuilds, for instance after a change of appearance, must
        // show the same preview again.
        m_preview = *preview;
        m_scrollValue = 0;
        build();
    } else if (const auto *imported = std::get_if<BackupImportSuccess>(&state)) {
        core::ToastOptions o;
        o.additionalMessage = importResultText(imported->result, m_context);
        m_context.showToast(this, m_context.text(importOutcomeTitle(imported->result, o)), o);
        m_preview.reset();
        if (m_options.onImported)
            m_options.onImported(imported->result);
    } else if (const auto *error = std::get_if<BackupError>(&state)) {
        // Neither m_preview nor the form is changed on failure, and the same holds for a cancel.
        // The user returns to the step the work was started from and can try again there.
        core::ToastOptions o;
        o.isError = true;
        o.additionalMessage = RefusalTexts::shown(error->message);
        m_context.showToast(this, m_context.text(QStringLiteral("importFailed")), o);
    } else if (std::holds_alternative<BackupCancelled>(state)) {
        core::ToastOptions o;
        o.isInfo = true;
        m_context.showToast(this, m_context.text(QStringLiteral("backupCancelled")), o);
    }
}

} // namespace backup

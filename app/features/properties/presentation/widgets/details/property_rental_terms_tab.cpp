/*
 * Reads a property's rental terms, lets the user edit a copy of them and saves it. m_terms is the
 * last snapshot read, m_edited what the form holds, and m_dirty tells that there are edits to
 * save. read() fetches a snapshot, takeStored() merges it with unsaved edits, and render()
 * rebuilds the form from these members; save() writes m_edited and then loads again. Each read
 * raises m_generation, so an answer overtaken by a later read is dropped, and m_alive tells a
 * resumed coroutine whether the tab still exists.
 */
#include "features/properties/presentation/widgets/details/property_rental_terms_tab.h"

#include "config/theme/app_theme.h"
#include "core/kit/kit_theme.h"
#include "core/kit/stored_record_notice.h"
#include "core/stored_merge.h"
#include "features/lease/domain/rental_terms_policy.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/details/details_icons.h"
#include "features/properties/presentation/widgets/details/rental_terms_fields.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_layout.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace properties {

using lease::RentalPolicy;
using lease::RentalTermKind;
using lease::RentalTermMode;
using lease::RentalTermSetting;

namespace {

// What the first load shows while it shimmers.
RentalPolicy samplePolicy()
{
    using lease::RentalAmountBasis;
    // These values only give the placeholder form its shape; they are passed to the fields in
    // render() and never stored in m_edited.
    return {
        .gracePeriod = {.mode = RentalTermMode::custom, .value = 5},
        .lateFee = {.mode = RentalTermMode::custom, .value = 5, .basis = RentalAmountBasis::percentage},
        .securityDeposit
        = {.mode = RentalTermMode::custom, .value = 1, .basis = RentalAmountBasis::monthlyRent},
    };
}

} // namespace

// The currency code is trimmed and put in capitals, so " usd " becomes USD, and a blank one
// becomes ETB. The store factory is only kept here; the first read calls it.
PropertyRentalTermsTab::PropertyRentalTermsTab(QString propertyId, StoreFactory store,
    const routing::PageContext &context, QString currencyCode, QWidget *parent)
    : QWidget(parent), m_propertyId(std::move(propertyId)), m_storeFactory(std::move(store)),
      m_context(context), m_currencyCode(currencyCode.trimmed().isEmpty() ? QStringLiteral("ETB")
                                                                          : currencyCode.trimmed().toUpper())
{
    setObjectName(QStringLiteral("rental-terms-") + m_propertyId);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("property-rental-terms-") + m_propertyId);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // Its controls take the focus and scroll it along; the area itself is no stop of its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(m_scroll, 1);

    m_saveButton = new PropertyActionButton({.label = SlangUtils::tr(QStringLiteral("saveChanges")),
                                                .enabled = false,
                                                .icon = DetailsIcon::check,
                                                .expand = false},
        this);
    m_saveButton->setObjectName(QStringLiteral("rentalTermsSave"));
    m_saveButton->setAccessibleName(SlangUtils::tr(QStringLiteral("saveChanges")));
    connect(m_saveButton, &QAbstractButton::clicked, this, [this] { save(); });
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(12, 8, 12, 10);
    actions->addStretch(1);
    actions->addWidget(m_saveButton);
    outer->addLayout(actions);

    // The property's terms and those above it; another account reads them anew. A hidden tab reads
    // once shown.
    m_context.keepCurrent(this, {.data = {core::DataType::property}, .projection = true},
        [this](const routing::PageChange &change) { readAgain(change); });
    // A new theme or language draws the tab again, keeping what was edited.
    m_context.onAppearanceChanged(this, [this] { render(); });
    // This comes last because the read draws the tab before its first wait, and render() needs
    // both the scroll area and the save button.
    load();
}

// Reads and saves still waiting hold their own reference to the flag and check it before they
// touch a member.
PropertyRentalTermsTab::~PropertyRentalTermsTab()
{
    *m_alive = false;
    ++m_generation;
}

// Without a snapshot the answer is true, and a parent id of spaces counts as none. Code that runs
// before the first read has to allow for that, as render() does for the placeholder.
bool PropertyRentalTermsTab::isRoot() const
{
    return !m_terms || m_terms->property.parentId.value_or(QString()).trimmed().isEmpty();
}

// A full read: it clears the error and shows the loading state, unlike the quiet one readAgain()
// can ask for.
QCoro::Task<> PropertyRentalTermsTab::load()
{
    return read(false);
}

void PropertyRentalTermsTab::readAgain(const routing::PageChange &change)
{
    if (change.workspace) {
        // Nothing of the other account's terms stays, edited or not.
        m_terms.reset();
        // With the snapshot and the dirty mark gone, takeStored() has nothing to merge and takes
        // the new account's terms as they are.
        m_edited = RentalPolicy {};
        m_dirty = false;
        m_storedChanged = false;
        load();
        return;
    }
    // A save reads the terms again once it is over.
    if (m_saving)
        return;
    // Terms on screen without an error are refreshed quietly. Otherwise the read shows its loading
    // state and clears the old error.
    read(m_terms.has_value() && !m_error);
}

// Throws when the stored JSON cannot be decoded; during a read that ends as the load error. A
// snapshot reaches m_terms only after passing through here once, so decoding m_terms again gives
// the same result.
RentalPolicy PropertyRentalTermsTab::storedPolicy(const RentalTermsSnapshot &terms) const
{
    const auto decoded = lease::RentalTermsPolicy::decode(terms.property.rentalTermsJson);
    if (!decoded)
        throw std::runtime_error("stored rental terms cannot be read");
    RentalPolicy policy = *decoded;
    // A root has nothing to inherit from: what it leaves on inherit is none.
    if (terms.property.parentId.value_or(QString()).trimmed().isEmpty()) {
        // For a root whose grace period is on inherit, the form therefore gets none, and the merge
        // compares against that same reading.
        for (const RentalTermKind kind : RentalPolicy::kinds) {
            if (policy[kind].mode == RentalTermMode::inherit)
                policy = policy.withSetting(kind, RentalTermSetting::none());
        }
    }
    return policy;
}

QCoro::Task<> PropertyRentalTermsTab::read(bool inPlace)
{
    const std::shared_ptr<bool> alive = m_alive;
    // If read 4 is still waiting when read 5 starts, the answer of read 4 finds 5 here and is
    // dropped, and read 5 is the one to end the loading state.
    const quint64 generation = ++m_generation;
    if (!inPlace) {
        m_loading = true;
        m_error.reset();
        render();
    }
    // The store is made once, on the first read, and used for later reads and saves.
    if (!m_store)
        m_store = m_storeFactory();
    // The store stays while its read runs, also when the tab goes meanwhile.
    const std::shared_ptr<PropertyRentalTermsAccess> store = m_store;
    try {
        RentalTermsSnapshot terms = co_await store->load(m_propertyId);
        if (!*alive || generation != m_generation) {
            if (*alive && generation == m_generation) {
                m_loading = false;
                render();
            }
            co_return;
        }
        // Undecodable terms throw in here too and are handled by the catch below, with the former
        // snapshot and edits still in place.
        takeStored(std::move(terms), inPlace);
        co_return;
    } catch (...) {
        if (*alive && generation == m_generation)
            m_error = QStringLiteral("rentalTermsLoadError");
    }
    if (*alive && generation == m_generation) {
        m_loading = false;
        render();
    }
}

void PropertyRentalTermsTab::takeStored(RentalTermsSnapshot terms, bool inPlace)
{
    // Decoded before any member changes, so a throw leaves the tab as it was.
    const RentalPolicy stored = storedPolicy(terms);
    // Compares what the form depends on: the property's own terms, its parent, which decides
    // whether inheriting is offered, and the inherited terms.
    const bool same = m_terms && m_terms->property.rentalTermsJson == terms.property.rentalTermsJson
        && m_terms->property.parentId == terms.property.parentId && m_terms->inherited == terms.inherited;
    const bool noticeBefore = m_storedChanged;
    if (m_dirty && m_terms) {
        // The terms the user left take the stored ones; those the user changed stay.
        const RentalPolicy before = storedPolicy(*m_terms);
        core::StoredMerge merged;
        // Changes go into a copy so that each term is compared with the edits as they were. Say
        // grace was 5 and the late fee 2, and the user typed grace 7: if the stored fee is now 3,
        // the result is grace 7 and fee 3.
        RentalPolicy edited = m_edited;
        for (const RentalTermKind kind : RentalPolicy::kinds)
            merged.field(m_edited[kind], before[kind], stored[kind],
                [&] { edited = edited.withSetting(kind, stored[kind]); });
        m_edited = edited;
        // The edits may have become equal to what is stored, for instance when the same value was
        // saved elsewhere; then nothing is left to save and the notice goes as well.
        m_dirty = m_edited != stored;
        m_storedChanged = m_dirty && merged.showsNotice(m_storedChanged);
    } else {
        m_edited = stored;
        m_dirty = false;
        m_storedChanged = false;
    }
    m_terms = std::move(terms);
    // A quiet read can overtake a full one that had put up the loading state. The old value is
    // kept so that the tab is drawn again in that case even if the terms are the same.
    const bool wasLoading = std::exchange(m_loading, false);
    // Read again unchanged: what is shown (and typed) stays untouched.
    if (inPlace && same && !wasLoading && noticeBefore == m_storedChanged)
        return;
    render();
}

// Drops the edits in favour of the last snapshot, without another read. It is refused during a
// save, which is writing those edits.
void PropertyRentalTermsTab::useStoredValues()
{
    if (!m_terms || m_saving)
        return;
    m_edited = storedPolicy(*m_terms);
    m_dirty = false;
    m_storedChanged = false;
    render();
}

QCoro::Task<> PropertyRentalTermsTab::save()
{
    // Validation comes last, once a form is known to exist; if it fails, nothing is sent and the
    // edits stay.
    if (m_loading || m_saving || !m_terms || !m_fields || !m_fields->validate())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    // Taken without raising it. A workspace change starts a new read even during a save, and the
    // save's outcome, good or bad, is then not reported.
    const quint64 generation = m_generation;
    m_saving = true;
    m_error.reset();
    render();
    const std::shared_ptr<PropertyRentalTermsAccess> store = m_store;
    try {
        // The JSON last read goes along with the edits, so the store knows which stored terms they
        // were made against.
        const PropertyModel saved
            = co_await store->save(m_propertyId, m_edited, m_terms->property.rentalTermsJson);
        if (*alive && generation == m_generation) {
            if (onSaved)
                onSaved(saved);
            // Cleared before loading, so takeStored() replaces the edits with the stored terms
            // instead of merging them, and the form is no longer held back by m_saving.
            m_dirty = false;
            m_storedChanged = false;
            m_saving = false;
            co_await load();
        }
    } catch (...) {
        if (*alive && generation == m_generation)
            m_error = QStringLiteral("rentalTermsSaveError");
    }
    // Only the flag is checked here, not the generation: a save that was overtaken must still lift
    // m_saving, or the form would stay disabled. After a failure m_dirty is still set, so the user
    // can save again.
    if (*alive) {
        m_saving = false;
        render();
    }
}

void PropertyRentalTermsTab::render()
{
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    // The placeholder is for a load with nothing read yet. Later full reads keep the known terms
    // on screen, disabled.
    const bool skeleton = m_loading && !m_terms;
    const int scrolled = m_scroll->widget() ? m_scroll->verticalScrollBar()->value() : 0;
    // The new content takes the old one's place in the Tab order, and the focus where it was.
    QWidget *before = leaseTabStopBefore(m_scroll->widget());
    const std::optional<LeaseFocusMark> focused = leaseFocusMark(m_scroll->widget());
    auto *content = new QWidget;
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(12, 10, 12, 16);
    body->setSpacing(12);
    body->addWidget(new LeaseHeroHeader(
        {.icon = DetailsIcon::factCheck,
            .title = SlangUtils::tr(QStringLiteral("rentalTerms")),
            .description = SlangUtils::tr(QStringLiteral("rentalTermsDefaultsDescription"))},
        content));
    // Using the stored values rebuilds the content, notice included, so it waits for the next turn
    // of the event loop, when the notice's own handler has returned. Bound to this tab, the timer
    // does not fire once the tab is gone.
    if (m_storedChanged)
        body->addWidget(new core::StoredRecordNotice(
            {.message = m_context.text(QStringLiteral("storedRentalTermsChanged")),
                .actionLabel = m_context.text(QStringLiteral("useStoredValues")),
                .onUseStored = [this] { QTimer::singleShot(0, this, [this] { useStoredValues(); }); }},
            content));
    // The row serves failed loads and failed saves alike, and its button reads the terms again in
    // both cases. Unsaved edits are then merged with what comes back.
    if (m_error) {
        auto *row = new QHBoxLayout;
        auto *message = new QLabel(SlangUtils::tr(*m_error), content);
        message->setObjectName(QStringLiteral("rentalTermsError"));
        message->setWordWrap(true);
        QPalette pal = message->palette();
        pal.setColor(QPalette::WindowText, core::qc(s.error));
        message->setPalette(pal);
        row->addWidget(message, 1);
        auto *retry = new QPushButton(SlangUtils::tr(QStringLiteral("retry")), content);
        retry->setObjectName(QStringLiteral("rentalTermsRetry"));
        retry->setAccessibleName(SlangUtils::tr(QStringLiteral("retry")));
        retry->setFlat(true);
        connect(retry, &QPushButton::clicked, this, [this] { load(); });
        row->addWidget(retry);
        body->addLayout(row);
    }
    // After a first load that failed there is neither a snapshot nor a placeholder, so only the
    // header and the error row appear.
    if (m_terms || skeleton) {
        RentalTermsFields::Options options;
        options.policy = skeleton ? samplePolicy() : m_edited;
        options.inherited = m_terms ? m_terms->inherited : RentalPolicy {};
        options.currencyCode = m_currencyCode;
        // isRoot() is true while nothing is read, hence the separate case for the placeholder. A
        // root gets no inherit choice, in line with storedPolicy().
        options.allowInherit = skeleton || !isRoot();
        options.showIncludeInLease = true;
        auto *fields = new RentalTermsFields(options, content);
        fields->setEnabledForInput(!m_loading && !m_saving);
        if (skeleton) {
            fields->setAccessibleName(SlangUtils::tr(QStringLiteral("loading")));
            fields->setEnabled(false);
        }
        fields->onChanged = [this](const RentalPolicy &policy) {
            // Reports during a load are ignored, which keeps the placeholder's sample values out
            // of m_edited.
            if (m_loading)
                return;
            m_edited = policy;
            // The first edit enables the button directly. A render() here would replace the form
            // the user is typing in.
            if (!m_dirty) {
                m_dirty = true;
                m_saveButton->setOptions([&] {
                    auto o = m_saveButton->options();
                    o.enabled = !m_saving;
                    return o;
                }());
            }
        };
        m_fields = fields;
        body->addWidget(fields);
    }
    body->addStretch(1);
    // The former content is deleted here, which is why its scroll position and focus were noted
    // above and are put back only now.
    m_scroll->setWidget(content);
    m_scroll->verticalScrollBar()->setValue(scrolled);
    // Save follows the terms.
    leaseTabOrder({content, m_saveButton}, before);
    leaseRestoreFocus(focused, content);
    // The button lives outside the rebuilt content, so its label, for a new language, and its
    // state are set again on each draw. It is enabled only with unsaved edits and no load or save
    // running.
    auto options = m_saveButton->options();
    options.label = SlangUtils::tr(QStringLiteral("saveChanges"));
    options.enabled = !m_loading && !m_saving && m_dirty;
    options.isLoading = m_saving;
    m_saveButton->setOptions(options);
    m_saveButton->setVisible(m_terms.has_value() || skeleton);
}

} // namespace properties

// The lease's own rental terms on the lease page: loaded from the contract or, for a new lease,
// from the property's terms marked for leases; the property's other terms offered as suggestions.
#include "features/leasing/presentation/pages/lease/lease_page.h"

#include "core/kit/crafted_modal.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/session/user_session.h"
#include "features/lease/domain/rental_terms_policy.h"
#include "features/leasing/presentation/widgets/lease_action_toasts.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/leasing/presentation/widgets/rental_labels.h"
#include "features/ledger/presentation/widgets/payments/payment_workflow.h"
#include "features/properties/presentation/widgets/details/rental_terms_fields.h"
#include "shared/lease_kit/lease_layout.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace leasing {

using lease::RentalPolicy;
using lease::RentalTermKind;
using lease::RentalTermMode;
using lease::RentalTermSetting;
using lease::RentalTermsPolicy;

namespace {

// A term removed in this section: none, and not to be filled from the property's defaults.
RentalTermSetting declinedTerm()
{
    RentalTermSetting setting = RentalTermSetting::none();
    setting.includeInLease = false;
    return setting;
}

// The deposit case leaves the switch for the final return, so a value outside the three kinds
// would get the same icon. With no default branch, a compiler that checks enum switches can point
// out a newly added kind.
char32_t termIcon(RentalTermKind kind)
{
    switch (kind) {
    case RentalTermKind::gracePeriod:
        return 0xe614;
    case RentalTermKind::lateFee:
        return 0xe8b5;
    case RentalTermKind::securityDeposit:
        break;
    }
    return 0xe2eb;
}

// Joins the term's value and the name of the property it came from, as in "500 · Green House" for
// a value of "500". A missing or blank source name adds nothing, not even the dot.
QString termText(RentalTermKind kind, const RentalTermSetting &setting)
{
    QString text = properties::rentalTermValue(kind, setting);
    const QString source = setting.sourcePropertyName.value_or(QString()).trimmed();
    if (!source.isEmpty())
        text += QStringLiteral(" · ") + source;
    return text;
}

} // namespace

// Can be called again freely: while the property, the saved flag and the stored JSON stay the same
// it returns early and the user's edits survive. A change in one of the three starts a load, which
// drops those edits.
void LeasePage::syncRentalTerms()
{
    // Edit mode alone is not enough. Until the contract is there the terms count as those of a new
    // lease; once it is set the key differs and the terms are loaded again from the contract.
    const bool saved = m_mode == Mode::edit && m_contract.has_value();
    const std::optional<QString> json = saved ? m_contract->rentalTermsJson : std::nullopt;
    const bool sameLease = m_terms.loadedFor && m_terms.loadedFor->propertyId == m_options.propertyId
        && m_terms.loadedFor->saved == saved && m_terms.loadedFor->savedJson == json;
    // In modes other than edit and create nothing is loaded, and whatever terms are already held
    // stay as they are.
    if (sameLease || (m_mode != Mode::edit && m_mode != Mode::create))
        return;
    // The key is set before loading starts because runTermsLoad dereferences it without a check.
    // It also keeps a repeated sync from starting a second load while the first one waits.
    m_terms.loadedFor = RentalTermsState::Key {m_options.propertyId, saved, json};
    loadRentalTerms();
}

// Starts a load for the key already in loadedFor, so that key must be set first. The retry button
// calls this directly to repeat the load with the same key.
void LeasePage::loadRentalTerms()
{
    // Raising the token cancels by comparison: a terms load still waiting, a suggestions load and
    // an open editor sheet each hold the old number and drop their result when it no longer
    // matches.
    const int token = ++m_terms.loadToken;
    if (m_options.session)
        m_terms.scopeSignature = m_options.session->scopeSignature();
    m_terms.loading = true;
    m_terms.edited = false;
    m_terms.policy.reset();
    m_terms.propertyPolicy.reset();
    m_terms.error.reset();
    m_terms.suggestionError.reset();
    // The state has to be reset before this call. The coroutine runs at once up to its first wait,
    // and for a saved lease the terms are already in place when it returns, so resetting
    // afterwards would wipe them.
    runTermsLoad(this, token);
}

// Picks the starting terms from one of three sources: the property's policy for a new lease, the
// decoded JSON for a saved one, or an empty resolve for a saved lease without JSON. The page is
// held by QPointer because it can be destroyed during the wait.
QCoro::Task<> LeasePage::runTermsLoad(QPointer<LeasePage> self, int token)
{
    // The key and the loader are copied into the coroutine, so neither depends on the page once
    // the wait begins.
    const RentalTermsState::Key key = *self->m_terms.loadedFor;
    RentalTermsLoader loader = self->m_options.propertyRentalTerms;
    // The first policy becomes the lease's own terms, the second is the property's full policy
    // used for suggestions. The second stays empty for a saved lease, whose suggestions are
    // fetched separately.
    std::optional<RentalPolicy> starting;
    std::optional<RentalPolicy> effective;
    bool failed = false;
    try {
        if (!key.saved) {
            // The exception lands in the catch below, so a page without a loader shows the same
            // error as a request that failed.
            if (!loader)
                throw std::runtime_error("no rental terms");
            QCoro::Task<RentalPolicy> loading = loader(key.propertyId);
            effective = co_await std::move(loading);
            starting = RentalTermsPolicy::leaseDraftDefaults(*effective);
        } else if (key.savedJson) {
            // JSON that cannot be decoded leaves the starting terms empty, which the check below
            // turns into an error instead of showing the lease as having no terms.
            const auto decoded = RentalTermsPolicy::decode(key.savedJson);
            if (decoded)
                starting = *decoded;
        } else {
            // A saved lease without recorded terms is not given the property's terms. It starts
            // from a policy resolved from nothing, and buildRentalTerms adds the "not recorded"
            // line above it.
            starting = RentalTermsPolicy::resolve({});
        }
        // Terms that arrive but do not validate count as a failed load too. The empty check comes
        // first, so the policy is not dereferenced when there is none.
        failed = !starting || !RentalTermsPolicy::validate(*starting, true);
    } catch (const std::exception &) {
        failed = true;
    }
    // The pointer is tested before the token is read, since the page may be gone. If load 3 is
    // still waiting when a retry starts load 4, load 3 stops here and leaves the loading flag for
    // load 4 to clear.
    if (!self || token != self->m_terms.loadToken)
        co_return;
    self->m_terms.loading = false;
    // On failure the policy stays empty, as loadRentalTerms left it, and that is what makes
    // rentalTermsForSave refuse a new lease.
    if (failed) {
        self->m_terms.error = QStringLiteral("rentalTermsLoadError");
    } else {
        self->m_terms.policy = starting;
        self->m_terms.propertyPolicy = effective;
    }
    self->rebuildSoon();
    // A new lease already received the property's policy with its own terms. A saved lease asks
    // for it only now, so its terms are shown without waiting for the property and remain if that
    // request fails.
    if (!failed && key.saved)
        self->loadRentalTermSuggestions();
}

// Fetches the property's policy again without touching the lease's loaded terms. Without a key or
// a loader it does nothing.
void LeasePage::loadRentalTermSuggestions()
{
    if (!m_terms.loadedFor || !m_options.propertyRentalTerms)
        return;
    // Only the suggestion token is raised, so a newer request replaces an older one. The load
    // token goes along unchanged, which lets a full reload discard this request as well.
    runSuggestionsLoad(this, ++m_terms.suggestionToken, m_terms.loadToken);
}

QCoro::Task<> LeasePage::runSuggestionsLoad(QPointer<LeasePage> self, int token, int loadToken)
{
    const QString propertyId = self->m_terms.loadedFor->propertyId;
    RentalTermsLoader loader = self->m_options.propertyRentalTerms;
    std::optional<RentalPolicy> effective;
    // A failed request is not reported here, because the page may no longer exist. It leaves the
    // policy empty, and that is handled after the page and both tokens have been checked.
    try {
        QCoro::Task<RentalPolicy> loading = loader(propertyId);
        effective = co_await std::move(loading);
    } catch (const std::exception &) {
    }
    if (!self || token != self->m_terms.suggestionToken || loadToken != self->m_terms.loadToken)
        co_return;
    RentalTermsState &terms = self->m_terms;
    if (!effective) {
        // Suggestions from an earlier request are removed and the error brings up the button to
        // ask again. The lease's own terms are not affected.
        terms.propertyPolicy.reset();
        terms.suggestionError = QStringLiteral("rentalTermsLoadError");
        self->rebuildSoon();
        co_return;
    }
    terms.propertyPolicy = effective;
    terms.suggestionError.reset();
    // A new lease takes the property's newly marked terms unless the user declined them here; a
    // saved lease keeps its terms and only shows suggestions.
    if (terms.policy && terms.loadedFor && !terms.loadedFor->saved) {
        const RentalPolicy merged = RentalTermsPolicy::includeMissingDefaults(*terms.policy, *effective);
        // Accepting marks the terms as edited, so it is done only when the merge added something.
        // acceptRentalTerms schedules the rebuild itself, hence the return before the one below.
        if (merged != *terms.policy) {
            self->acceptRentalTerms(merged);
            co_return;
        }
    }
    self->rebuildSoon();
}

// Edits from the sheet, removals, taken suggestions and merged defaults all arrive here as a whole
// policy. Before any terms are loaded the call is ignored.
void LeasePage::acceptRentalTerms(const RentalPolicy &policy)
{
    if (!m_terms.policy)
        return;
    RentalPolicy accepted = policy;
    // A kind that changed to none becomes a declined term. If the late fee was custom and the new
    // policy has none, it is replaced by declinedTerm(), while a kind that was none and is
    // unchanged keeps its setting as it was. The comparison needs the old policy, so that is
    // overwritten only after the loop.
    for (RentalTermKind kind : RentalPolicy::kinds)
        if (accepted[kind] != (*m_terms.policy)[kind] && accepted[kind].mode == RentalTermMode::none)
            accepted = accepted.withSetting(kind, declinedTerm());
    m_terms.policy = accepted;
    // From here on rentalTermsForSave writes the terms of a saved lease as well. The flag is
    // cleared when the terms are loaded again.
    m_terms.edited = true;
    rebuildSoon();
}

// Opens the editor for one kind, or for all of them when no kind is given. The page's terms change
// only when the sheet finishes with a result.
void LeasePage::editRentalTerms(std::optional<RentalTermKind> kind)
{
    if (!m_terms.policy)
        return;
    // Remembered so that a sheet opened before a reload cannot overwrite the terms loaded since.
    const int token = m_terms.loadToken;
    // One shared copy links the parts: the editor writes to it, a rebuild of the sheet reads from
    // it, and the finish handler hands it to the page. Dismissing the sheet simply lets it go.
    auto working = std::make_shared<RentalPolicy>(*m_terms.policy);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The sheet may outlive the page: it keeps what it reads.
    const routing::PageContext context = m_context;
    // Shared rather than copied into each closure, because the text context below takes a raw
    // pointer to the settings. The closure keeps them alive as long as it can run.
    const auto inForce = std::make_shared<const std::optional<settings::AppSettings>>(m_options.settings);
    const auto title = [context, kind] {
        return kind ? properties::rentalTermTitle(*kind) : context.text(QStringLiteral("rentalTerms"));
    };
    // The modal is created after the closures that need it, so they share a holder that is filled
    // once it is shown. Until then the pointer is null and fill skips the title.
    auto modal = std::make_shared<QPointer<core::CraftedModal>>();
    // Built again in the theme and language chosen while it is open; the terms edited stay.
    const auto fill = [context, inForce, content, column, working, kind, modal, title] {
        if (*modal)
            leaseRetitleModal(*modal, title());
        // The focus must be read before the old widgets are cleared and can be restored only when
        // the new ones exist, so these two steps enclose the whole rebuild.
        const LeaseFocusMemory focus = LeaseFocusMemory::capture(content);
        leaseClearLayout(column);
        properties::RentalTermsFields::Options fields;
        fields.policy = *working;
        RentalPolicy inherited;
        fields.inherited = inherited;
        const lease::RentalViewContext texts {context.translations(), *inForce ? &**inForce : nullptr};
        fields.currencyCode = lease::rentalCurrencyCode(texts);
        fields.allowInherit = false;
        fields.showIncludeInLease = false;
        if (kind)
            fields.kinds = {*kind};
        auto *editor = new properties::RentalTermsFields(fields, content);
        editor->setObjectName(QStringLiteral("leaseRentalTermsEditor"));
        // Each change goes straight into the shared copy, which is why rebuilding the fields from
        // it loses nothing already reported by the editor.
        editor->onChanged = [working](const RentalPolicy &policy) { *working = policy; };
        column->addWidget(editor);
        auto *save = leaseActionButton(
            context.text(QStringLiteral("saveChanges")), QStringLiteral("leaseRentalTermsSave"), content);
        column->addWidget(save);
        // Terms that do not validate keep the sheet open. Editor and button are replaced together
        // on a rebuild, so the button refers to the editor beside it.
        QObject::connect(save, &QPushButton::clicked, content, [editor, modal] {
            if (editor->validate() && *modal)
                (*modal)->pop(QVariant(true));
        });
        focus.restore(content);
    };
    m_context.onAppearanceChanged(content, fill);
    core::CraftedModalOptions options;
    options.title = title();
    options.titleIcon = core::ModalTitleIcon {kind ? termIcon(*kind) : char32_t(0xf0c5)};
    options.maxWidth = kind ? 560 : 1100;
    *modal = core::showCraftedModalBottomSheet(this, content, options);
    QPointer<LeasePage> self = this;
    connect(*modal, &core::CraftedModal::finished, this,
        [self, working, token](const std::optional<QVariant> &result) {
            if (result && self && token == self->m_terms.loadToken)
                self->acceptRentalTerms(*working);
        });
}

// Has three outcomes. JSON means terms to write; nothing with an empty refusal means the stored
// terms stay untouched; nothing with a refusal key means the terms could not be prepared. The
// caller must look at the refusal to tell the last two apart.
std::optional<QString> LeasePage::rentalTermsForSave(int cycle, qint64 rentMinor, QString &refusal)
{
    refusal.clear();
    const bool saved = m_mode == Mode::edit && m_contract.has_value();
    // A saved lease whose terms were not edited gets past here even if they failed to load, so
    // other changes to it can still be saved.
    if (saved && !m_terms.edited)
        return std::nullopt;
    if (!m_terms.policy) {
        // Not loaded: a new lease or edited terms cannot go without them.
        refusal = QStringLiteral("rentalTermsLoadError");
        return std::nullopt;
    }
    const lease::RentalViewContext texts {
        m_context.translations(), m_options.settings ? &*m_options.settings : nullptr};
    // The rent is converted to double before dividing, so 1250050 becomes 12500.5; dividing the
    // integers would give 12500 and lose the fraction.
    const auto snapshot = RentalTermsPolicy::snapshot(
        *m_terms.policy, lease::rentalCurrencyCode(texts), cycle, double(rentMinor) / 100);
    if (!snapshot) {
        refusal = QStringLiteral("rentalTermsValidation");
        return std::nullopt;
    }
    const auto encoded = RentalTermsPolicy::encode(*snapshot);
    if (!encoded) {
        refusal = QStringLiteral("rentalTermsValidation");
        return std::nullopt;
    }
    return *encoded;
}

// Collects the widgets top to bottom, then puts them into one section. A load clears both the
// error and the policy, so while it waits only the loading line appears; afterwards there is
// either the error with its retry button or the term cards, actions and suggestions.
QWidget *LeasePage::buildRentalTerms(QWidget *parent)
{
    const Theme &theme = core::KitTheme::current();
    // Taken from the key the terms were loaded for, so the texts match the terms shown even if the
    // page's mode has moved on.
    const bool saved = m_terms.loadedFor && m_terms.loadedFor->saved;
    QList<QWidget *> children;
    if (m_terms.loading) {
        auto *loading = leaseTextLabel(m_context.text(QStringLiteral("loadingContent")), theme.text.bodySmall,
            theme.scheme.onSurfaceVariant, parent);
        loading->setObjectName(QStringLiteral("leaseRentalTermsLoading"));
        children << loading;
    }
    if (m_terms.error) {
        auto *error = leaseTextLabel(
            m_context.text(*m_terms.error), theme.text.bodyMedium, theme.scheme.error, parent);
        error->setObjectName(QStringLiteral("leaseRentalTermsError"));
        error->setWordWrap(true);
        children << error;
        auto *retry = leaseActionButton(
            m_context.text(QStringLiteral("retry")), QStringLiteral("leaseRentalTermsRetry"), parent);
        retry->setAccessibleName(retry->text());
        // The rebuild is requested here to bring up the loading line, since the load itself asks
        // for one only when it ends.
        connect(retry, &QPushButton::clicked, this, [this] {
            loadRentalTerms();
            rebuildSoon();
        });
        children << retry;
    }
    if (m_terms.policy) {
        if (saved && !m_terms.loadedFor->savedJson)
            children << leaseTextLabel(m_context.text(QStringLiteral("rentalTermsNotRecorded")),
                theme.text.bodySmall, theme.scheme.onSurfaceVariant, parent);
        QList<QWidget *> cards;
        for (RentalTermKind kind : RentalPolicy::kinds) {
            const RentalTermSetting &setting = (*m_terms.policy)[kind];
            const QString name = RentalTermsPolicy::kindName(kind);
            auto *cell = new QWidget(parent);
            auto *row = new QHBoxLayout(cell);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(4);
            lease::PaymentChoiceCard::Options card;
            card.title = properties::rentalTermTitle(kind);
            card.detail = termText(kind, setting);
            card.icon = termIcon(kind);
            card.selected = setting.mode == RentalTermMode::custom;
            // Only the kind is captured, so a tap opens the terms as they are at that moment, not
            // as they were when the card was built.
            card.onTap = [this, kind] { editRentalTerms(kind); };
            card.identityKey = QStringLiteral("lease-rental-term-") + name;
            auto *choice = new lease::PaymentChoiceCard(card, cell);
            if (choice->button())
                choice->button()->setAccessibleName(card.title + QLatin1Char(' ') + card.detail);
            const QString source = setting.sourcePropertyName.value_or(QString()).trimmed();
            choice->setToolTip(source.isEmpty()
                    ? card.title
                    : m_context.text(QStringLiteral("rentalTermsFrom")) + QStringLiteral(": ") + source);
            row->addWidget(choice, 1);
            // Only a custom term can be removed here. The removal is stored as declined, so it
            // differs from a term that was simply not set.
            if (setting.mode == RentalTermMode::custom) {
                auto *remove = new core::CraftedChip(m_context.text(QStringLiteral("remove")), 0xe5cd, cell);
                remove->setObjectName(QStringLiteral("lease-rental-term-remove-") + name);
                remove->setAccessibleName(
                    m_context.text(QStringLiteral("remove")) + QLatin1Char(' ') + card.title);
                connect(remove, &QAbstractButton::clicked, this,
                    [this, kind] { acceptRentalTerms(m_terms.policy->withSetting(kind, declinedTerm())); });
                row->addWidget(remove, 0, Qt::AlignVCenter);
            }
            cards << cell;
        }
        LeaseResponsiveGrid::Options grid;
        grid.minItemWidth = 260;
        children << new LeaseResponsiveGrid(cards, grid, parent);
        auto *customize = leaseActionButton(m_context.text(QStringLiteral("rentalTermsCustomize")),
            QStringLiteral("leaseRentalTermsCustomize"), parent);
        customize->setAccessibleName(customize->text());
        connect(customize, &QPushButton::clicked, this, [this] { editRentalTerms(std::nullopt); });
        auto *actions = new QWidget(parent);
        auto *actionRow = new QHBoxLayout(actions);
        actionRow->setContentsMargins(0, 0, 0, 0);
        actionRow->addWidget(customize);
        if (m_terms.suggestionError) {
            auto *again = leaseActionButton(m_context.text(QStringLiteral("rentalTermsSuggestionsRetry")),
                QStringLiteral("leaseRentalTermsSuggestionsRetry"), actions);
            again->setAccessibleName(again->text());
            connect(again, &QPushButton::clicked, this, [this] { loadRentalTermSuggestions(); });
            actionRow->addWidget(again);
        }
        actionRow->addStretch();
        children << actions;
        QList<QWidget *> suggestions;
        if (m_terms.propertyPolicy)
            for (RentalTermKind kind : RentalPolicy::kinds) {
                const RentalTermSetting &offered = (*m_terms.propertyPolicy)[kind];
                // Offers only custom terms that differ from the lease's own. Taking one makes the
                // two equal and its card disappears; removing that term later makes them differ
                // again and the card returns.
                if (offered.mode != RentalTermMode::custom || offered == (*m_terms.policy)[kind])
                    continue;
                lease::PaymentChoiceCard::Options card;
                card.title = properties::rentalTermTitle(kind);
                card.detail = termText(kind, offered);
                card.icon = termIcon(kind);
                card.identityKey
                    = QStringLiteral("lease-rental-suggestion-") + RentalTermsPolicy::kindName(kind);
                // The offered setting is copied into the closure, because the property's policy
                // can be replaced or reset before the card is tapped.
                card.onTap = [this, kind, offered] {
                    acceptRentalTerms(m_terms.policy->withSetting(kind, offered));
                };
                auto *choice = new lease::PaymentChoiceCard(card, parent);
                if (choice->button())
                    choice->button()->setAccessibleName(card.title + QLatin1Char(' ') + card.detail);
                suggestions << choice;
            }
        if (!suggestions.isEmpty()) {
            children << leaseTextLabel(m_context.text(QStringLiteral("rentalTermsPropertySuggestions")),
                theme.text.titleSmall.withWeight(700), theme.scheme.onSurface, parent);
            auto *help = leaseTextLabel(m_context.text(QStringLiteral("rentalTermsPropertySuggestionsHelp")),
                theme.text.bodySmall, theme.scheme.onSurfaceVariant, parent);
            help->setWordWrap(true);
            children << help;
            LeaseResponsiveGrid::Options grid;
            grid.minItemWidth = 260;
            children << new LeaseResponsiveGrid(suggestions, grid, parent);
        }
    }
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Adding a widget to the layout moves it from the given parent into the box, so the order of
    // the list is the order on the page.
    for (QWidget *child : children)
        column->addWidget(child);
    LeaseSection::Options options;
    options.title = m_context.text(QStringLiteral("rentalTerms"));
    options.subtitle = m_context.text(saved ? QStringLiteral("rentalTermsSavedDescription")
                                            : QStringLiteral("rentalTermsLeaseDescription"));
    options.icon = 0xf0c5; // fact check
    auto *section = new LeaseSection(box, options, parent);
    section->setObjectName(QStringLiteral("leaseRentalTerms"));
    return section;
}

} // namespace leasing

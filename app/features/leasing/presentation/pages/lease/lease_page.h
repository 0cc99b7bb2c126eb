#pragma once

#include "config/router/page_context.h"
#include "core/broadcast.h"
#include "core/data_change_notifier.h"
#include "core/enums.h"
#include "core/service/local_media_utility.h"
#include "features/lease/domain/entities/rental_policy.h"
#include "features/lease/domain/queries/ledger_data_query.h"
#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/ledger/presentation/controllers/ledger_state.h"
#include "features/ledger/presentation/widgets/actions/contract_action_handler.h"
#include "features/settings/domain/app_settings.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class LeaseDetailsEditorAction;
class QLabel;
class QTimer;
class QVBoxLayout;

namespace core {
class UserSession;
class CraftedTextFormField;
class CraftedDatePicker;
class CraftedSegmentedToggle;
class ExpandableItem;
class TileActionButton;
} // namespace core

namespace leasing {

class LeaseWorkspaceProgressStrip;
class PaymentAdjustmentDialogs;

// Moves the workspace to a tab (0 asset, 1 tenant, 2 lease, 3 ledger), or to another property.
using NavigateToTab = std::function<void(
    int tab, std::optional<QString> propertyId, std::optional<core::PropertyType> propertyType)>;

// What the lease form holds while the user edits it.
struct LeaseDraft {
    std::optional<core::DateTime> startDate;
    bool durationMode = false;
    QString durationMonths;
    std::optional<core::DateTime> endDate;
    QString paymentCycle;
    QString rentPrice;
    std::optional<QByteArray> contractFile;
    bool contractFileIsPdf = false;
    bool removeContract = false;
    bool operator==(const LeaseDraft &) const = default;
};

// The lease of one property: created for its tenant, edited, renewed, extended, terminated or
// deleted. Reads the property's ledger from the ledger controller, sends every change to the lease
// controller, shows the outcome only while it is the page the user looks at.
class LeasePage : public QWidget {
    Q_OBJECT
public:
    using ContractPicker = std::function<QCoro::Task<std::optional<core::PreparedLocalMedia>>()>;
    // The effective rental terms of a property; raises on failure.
    using RentalTermsLoader = std::function<QCoro::Task<lease::RentalPolicy>(QString propertyId)>;
    struct Options {
        QString propertyId;
        core::PropertyType propertyType = core::PropertyType::room;
        // The lease the workspace or the route was opened for (a fresh contract for a new one);
        // the page shows the property's lease as the store holds it.
        std::optional<lease::ContractModel> contract;
        std::optional<lease::AgreementModel> agreement;
        std::optional<lease::PaymentModel> payment;
        NavigateToTab onNavigateToTab;
        std::optional<settings::AppSettings> settings;
        // The settings in force now, read again when the currencies change; none keeps `settings`.
        std::function<std::optional<settings::AppSettings>()> currentSettings;
        ContractPicker pickContract;
        // Without it a new lease cannot read its terms and saved leases get no suggestions.
        RentalTermsLoader propertyRentalTerms;
        // The day the page counts from; the clock's when empty.
        std::function<core::DateTime()> today;
        // Another account or workspace reads the terms again; none keeps them.
        core::UserSession *session = nullptr;
    };
    enum class Mode { loading, error, noTenant, create, edit };
    // The lease's own rental terms as the form holds them, and the property's as suggestions.
    struct RentalTermsState {
        // What the terms were loaded for: the property, a saved lease, its stored terms.
        struct Key {
            QString propertyId;
            bool saved = false;
            std::optional<QString> savedJson;
            bool operator==(const Key &) const = default;
        };
        std::optional<Key> loadedFor;
        std::optional<lease::RentalPolicy> policy;
        std::optional<lease::RentalPolicy> propertyPolicy;
        bool loading = false;
        bool edited = false;
        std::optional<QString> error;
        std::optional<QString> suggestionError;
        // The session's scope the last load read in.
        QString scopeSignature;
        // Raised by every load; an answer of an older one is dropped.
        int loadToken = 0;
        int suggestionToken = 0;
    };

    LeasePage(LeaseBloc &leases, lease::LedgerDataQuery &ledger, const routing::PageContext &context,
        Options options, QWidget *parent = nullptr);
    ~LeasePage() override;

    Mode mode() const { return m_mode; }
    bool isProcessing() const { return m_processing; }
    const LeaseDraft &draft() const { return m_draft; }
    const std::optional<lease::ContractModel> &contract() const { return m_contract; }
    const RentalTermsState &rentalTerms() const { return m_terms; }

    void saveLease();
    void terminateContract();
    void deleteContract();
    void renewContract();
    void extendContract();
    void pickContractFile();
    // Puts the stored lease into the form in place of what the user typed.
    void useStoredValues();
    // The stored lease was changed elsewhere while the form held unsaved input.
    bool storedChanged() const { return m_storedChanged; }
    // The document picked or stored over the whole window; without one, the picker.
    void showContractPreview();
    // Takes the terms as the lease's; a term newly set to none is declined for good.
    void acceptRentalTerms(const lease::RentalPolicy &policy);
    // The editor of one term, or of all three, in a sheet.
    void editRentalTerms(std::optional<lease::RentalTermKind> kind);

    // The rows of the details form, open or folded, by row key (a missing key is folded).
    const QHash<QString, bool> &expandedItems() const { return m_expandedItems; }
    bool showsMoreFields() const { return m_showMoreFields; }
    // Every shown row is open.
    bool areAllExpanded() const;
    // Opens every shown row, or folds them all when all are open.
    void onToggleExpandAll();
    // Shows or hides the government contract's section; shown, it opens.
    void onToggleShowMore();

protected:
    // Keeps the action bar clear of the phone bar that floats over narrow windows.
    void resizeEvent(QResizeEvent *event) override;

private:
    void readLedger();
    static QCoro::Task<> runRead(QPointer<LeasePage> self, int generation);
    static QCoro::Task<> runPick(QPointer<LeasePage> self);
    void applyLedger(const lease::LedgerLoaded &loaded);
    void reactToLease(const LeaseState &state);
    void refreshLedger();
    void resetFromContract();
    // The form as the shown contract and agreement fill it.
    LeaseDraft storedDraft() const;
    // The same lease, stored anew by another screen while the form holds unsaved input: what the
    // user changed stays, the rest takes the stored values, and the page says so.
    void keepInputOverStored();
    void syncRentalTerms();
    void loadRentalTerms();
    void loadRentalTermSuggestions();
    static QCoro::Task<> runTermsLoad(QPointer<LeasePage> self, int token);
    static QCoro::Task<> runSuggestionsLoad(QPointer<LeasePage> self, int token, int loadToken);
    // The terms to store with the lease as a fixed snapshot, or none to leave them; `refused` when
    // they are needed and cannot be given (`refusal` then names the message).
    std::optional<QString> rentalTermsForSave(int cycle, qint64 rentMinor, QString &refusal);
    QWidget *buildRentalTerms(QWidget *parent);
    void rebuildSoon();
    void collect();
    // Builds the page again, keeping the focus and the messages beside the fields.
    void build();
    // While a date dialog of the page is open its picker must live to take the answer: the build
    // waits for the dialog to close, and `true` says it was put off.
    bool holdBuildForDateDialog();
    void buildContent();
    void showFieldErrors();
    QWidget *buildHeader(QWidget *parent);
    QWidget *buildDetails(QWidget *parent);
    QWidget *buildPayment(QWidget *parent);
    QWidget *buildDocument(QWidget *parent);
    QWidget *buildActions(QWidget *parent);
    QWidget *buildSchedule(QWidget *parent);
    bool validateFields();
    // One row of the details form: its title and summary, folding its input.
    core::ExpandableItem *detailsRow(const QString &key, const char *title, const char *description,
        const QString &summary, char32_t icon, QWidget *input, QWidget *parent);
    QWidget *buildFormTools(QWidget *parent);
    void relabelExpandAll();
    // Opens the row of a field whose check failed.
    void openRow(const QString &key);
    void markProcessing(bool on);
    // The actions show the lease controller's work on this page's command as busy.
    void applyBusy();
    ContractActionHost actionHost();
    QList<lease::PaymentModel> contractPayments() const;
    std::optional<lease::PaymentModel> earliestPaidPayment() const;
    core::DateTime today() const;
    // Local midnight of the day `value` falls on.
    static core::DateTime dayOf(const core::DateTime &value);

    LeaseBloc &m_leases;
    lease::LedgerDataQuery &m_ledger;
    // Raised by every read; an answer of an older read is dropped.
    int m_readGeneration = 0;
    QTimer *m_refreshCoalesce = nullptr;
    routing::PageContext m_context;
    Options m_options;
    Mode m_mode = Mode::loading;
    std::optional<lease::LedgerLoaded> m_loaded;
    std::optional<lease::TenantModel> m_tenant;
    std::optional<lease::ContractModel> m_contract;
    std::optional<lease::AgreementModel> m_agreement;
    LeaseDraft m_draft;
    RentalTermsState m_terms;
    // The draft as the last ledger update left it: a later update keeps what the user typed.
    LeaseDraft m_appliedDraft;
    bool m_storedChanged = false;
    bool m_processing = false;
    // The command this page sent and awaits.
    std::optional<LeaseAction> m_pending;
    bool m_pickingContract = false;
    LeaseFocusMemory m_focusBeforePick;
    bool m_rebuildPending = false;
    // A build waits for a date dialog; the draft then holds all the fields say.
    bool m_buildAfterDateDialog = false;
    QString m_errorMessage;
    // The messages beside the fields from the last check, as keys, shown again after a rebuild.
    struct FieldErrors {
        std::optional<QString> duration;
        std::optional<QString> cycle;
        std::optional<QString> rent;
    } m_fieldErrors;
    std::unique_ptr<PaymentAdjustmentDialogs> m_adjustments;

    QVBoxLayout *m_layout = nullptr;
    QPointer<LeaseWorkspaceProgressStrip> m_progress;
    QPointer<QWidget> m_body;
    QPointer<core::CraftedDatePicker> m_startPicker;
    QPointer<core::CraftedDatePicker> m_endPicker;
    QPointer<core::CraftedTextFormField> m_durationField;
    QPointer<core::CraftedTextFormField> m_cycleField;
    QPointer<core::CraftedTextFormField> m_rentField;
    QPointer<QLabel> m_startError;
    QHash<QString, bool> m_expandedItems;
    bool m_showMoreFields = true;
    QHash<QString, QPointer<core::ExpandableItem>> m_rows;
    QPointer<core::TileActionButton> m_expandAll;
    QPointer<LeaseDetailsEditorAction> m_mainAction;
    QPointer<LeaseDetailsEditorAction> m_endAction;
    QPointer<QLabel> m_durationError;
};

} // namespace leasing

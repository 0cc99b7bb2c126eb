#pragma once

#include "core/broadcast.h"
#include "core/date_time.h"
#include "features/properties/presentation/pages/records/property_record_actions.h"
#include "shared/keyset_list_model.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QToolButton;

namespace core {
class AppSkeleton;
class CraftedMenu;
} // namespace core

namespace routing {
class PageContext;
}

namespace properties {

struct RecordTrailChip;

// A page of record rows read at an offset; the cursor is the offset of the next page.
struct PropertyRecordListPage {
    std::vector<pms::PropertyRecordRow> items;
    std::optional<int> nextCursor;
    bool hasMore = false;
};

// The owners, expenses or issues of every property the user may see, by property: a summary, a
// search, a status filter and, for expenses and issues, the month or year they were recorded in.
// The selected record is edited, resolved or undone, moved to the other list or deleted.
class PropertyRecordsPage : public QWidget {
    Q_OBJECT
public:
    enum class Period { monthly, yearly };

    PropertyRecordsPage(PropertyRecordKind kind, PropertyRecordServices services,
        const routing::PageContext &context, QWidget *parent = nullptr);
    ~PropertyRecordsPage() override;

    PropertyRecordKind kind() const { return m_kind; }
    const std::vector<pms::PropertyRecordRow> &rows() const { return m_model->rows(); }
    const std::optional<pms::PropertyRecordSummary> &summary() const { return m_summary; }
    // The status filter: resolved (or primary owner) when true, pending (or other owners) when false.
    std::optional<bool> statusFilter() const { return m_status; }
    void setStatusFilter(std::optional<bool> status);
    void setPeriod(Period period);
    void movePeriod(int steps);
    core::DateTime periodStart() const;
    core::DateTime periodEnd() const;
    void reload();
    // A change elsewhere: the records read again in place.
    void readAgainInPlace();
    // Clears the search and the status filter.
    void clearFilters();
    bool filtersActive() const;
    // The number of records the search, period and status filter match: the summary's count, or
    // the loaded rows while there is no summary.
    int matchingCount() const;
    // Whether the rows of a property's pending (or resolved) section are shown: pending ones from
    // the start, resolved ones from the start only when the property has nothing pending.
    bool isSectionOpen(const QString &propertyId, bool resolved) const;
    void setSectionOpen(const QString &propertyId, bool resolved, bool open);
    core::CraftedMenu *rowMenu() const { return m_rowMenu; }
    // The pending or resolved heading drawn above the row; empty where no section starts.
    QString sectionHeading(int row) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool logs() const { return m_kind != PropertyRecordKind::owners; }
    QString rentalCurrency() const
    {
        return m_services.rentalCurrency ? m_services.rentalCurrency() : QStringLiteral("ETB");
    }
    pms::PropertyRecordFilter filter() const;
    QCoro::Task<> loadSummary(quint64 generation);
    // The display currency's rate read again; the summary shows the plain amounts until it is.
    QCoro::Task<> readDisplayCurrency();
    void render();
    void renderSummary();
    std::optional<pms::PropertyRecordRow> currentRow() const;
    void runAction(const QString &name);
    QCoro::Task<> act(QString name, pms::PropertyRecordRow row);
    QCoro::Task<> pickPeriod();
    // Opens the editor for a new record of the current record's property.
    void addForCurrentProperty();
    std::vector<pms::PropertyRecordRow> selectedRows() const;
    void askDeleteSelection();
    QCoro::Task<> deleteSelection(std::vector<pms::PropertyRecordRow> rows);
    bool rowResolved(int row) const;
    bool propertyHasPending(const QString &propertyId) const;
    void applySections();
    void toggleSectionOf(int row);
    void placeRowMenu();
    // Buttons over the path chips of the current record's group heading, for the keyboard.
    void placeTrailKeys();
    // A hand over a path chip the user may open, in any group; the arrow elsewhere.
    void showTrailCursor(QPoint at);
    void openTrailStep(const RecordTrailChip &chip, int row);
    void renderRowMenu(const std::optional<pms::PropertyRecordRow> &row);

    PropertyRecordKind m_kind;
    PropertyRecordServices m_services;
    const routing::PageContext &m_context;
    PropertyRecordScope m_scope;
    std::optional<bool> m_status;
    Period m_period = Period::yearly;
    core::DateTime m_anchor;
    std::optional<pms::PropertyRecordSummary> m_summary;
    std::optional<RecordDisplayCurrency> m_display;
    quint64 m_displayRead = 0;
    quint64 m_generation = 0;
    bool m_busy = false;
    // The summary strip shows placeholder figures while its read runs; a failed read hides it.
    bool m_summaryLoading = false;
    QTimer m_searchDelay, m_refreshDelay;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    // Sections opened or closed by the user, by property id and "/true" or "/false".
    QHash<QString, bool> m_sectionOpen;

    KeysetListModel<PropertyRecordListPage> *m_model = nullptr;
    QWidget *m_metricsHost = nullptr;
    QPointer<QWidget> m_metrics;
    core::AppSkeleton *m_skeleton = nullptr;
    core::CraftedMenu *m_rowMenu = nullptr;
    QString m_rowMenuKey;
    QWidget *m_trailKeys = nullptr;
    QString m_trailKey;
    int m_trailRow = -1;
    QLabel *m_title = nullptr, *m_summaryLabel = nullptr, *m_error = nullptr, *m_empty = nullptr,
           *m_results = nullptr;
    QPushButton *m_periodLabel = nullptr, *m_retry = nullptr, *m_clearFilters = nullptr;
    QLineEdit *m_search = nullptr;
    QList<QToolButton *> m_statusButtons;
    QList<QToolButton *> m_periodButtons;
    QWidget *m_periodRow = nullptr;
    QListView *m_list = nullptr;
    QPushButton *m_add = nullptr, *m_addHere = nullptr, *m_deleteSelected = nullptr, *m_edit = nullptr,
                *m_toggle = nullptr, *m_move = nullptr, *m_delete = nullptr;
};

} // namespace properties

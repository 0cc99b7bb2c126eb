#pragma once

#include "core/broadcast.h"
#include "core/date_time.h"
#include "core/enums.h"
#include "core/service/bulk_selection_controller.h"
#include "features/properties/presentation/pages/records/property_record_editor_page.h"
#include "features/properties/presentation/widgets/details/record_filter_row.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace ads {
class PromotionSlot;
}

namespace routing {
class PageContext;
}

namespace properties {

class PropertyActionButton;

// The expenses or the issues of one property recorded in a month or a year, searched and filtered by
// status, 50 at a time: the pending ones, newest first, then the resolved ones by when they were
// resolved, each card with edit, resolve or undo, move to the other list and delete; adding and
// editing open the editor in the tab's place. One card action at a time.
class PropertyLogTab : public QWidget {
    Q_OBJECT
public:
    enum class Period { monthly, yearly };

    PropertyLogTab(PropertyRecordServices services, QString propertyId, core::LogType type,
        const routing::PageContext &context, QWidget *parent = nullptr);
    ~PropertyLogTab() override;

    PropertyRecordKind kind() const;
    const std::vector<pms::PropertyRecordRow> &rows() const { return m_rows; }
    const std::optional<pms::PropertyRecordSummary> &summary() const { return m_summary; }
    bool isBusy() const { return m_busy; }
    bool isLoading() const { return m_loading; }
    bool hasMore() const { return m_hasMore; }
    bool isEditorOpen() const { return m_editor != nullptr; }
    core::BulkSelectionController &selection() { return m_selection; }
    bool isDeletingSelection() const { return m_deletingSelection; }
    core::DateTime periodStart() const;
    core::DateTime periodEnd() const;
    // A search or a status filter is set.
    bool filtersActive() const;

    // Reads the first page again, keeping the shown records until it comes.
    QCoro::Task<> reload() { return read(false); }
    // Reads the next page after the records shown.
    QCoro::Task<> loadMore() { return read(true); }
    // Opens the editor for the entry, or for a new one.
    void openEditor(std::optional<PropertyLogModel> entry);

    // Told after every change the tab made.
    std::function<void()> onChanged;

private:
    QCoro::Task<> read(bool append);
    QCoro::Task<> readSummary(quint64 generation);
    // A filter or the period changed: the records shown go, the first page is read.
    void restart();
    void setStatus(std::optional<bool> status);
    void setPeriod(Period period);
    void movePeriod(int steps);
    QCoro::Task<> pickPeriod();
    QWidget *buildTitleRow();
    QWidget *buildToolbar();
    // The account, property, kind, search, status and period the selection belongs to.
    QString selectionKey() const;
    void renderSelection();
    void askDeleteSelection();
    QCoro::Task<> deleteSelection(std::vector<pms::PropertyRecordRow> rows);
    void renderToolbar();
    void render();
    QWidget *card(const pms::PropertyRecordRow &row, QWidget *parent);
    QWidget *section(bool resolved, const std::vector<const pms::PropertyRecordRow *> &rows, QWidget *parent);
    void finishEditor(bool saved);
    // One card action at a time; its result shows only while the tab and the account are the same.
    QCoro::Task<> runCardAction(
        std::function<QCoro::Task<>(PropertyRecordActions &, PropertyRecordScope)> action,
        std::function<void()> done = {});
    QCoro::Task<> toggle(pms::PropertyRecordRow row);
    void transfer(pms::PropertyRecordRow row);
    void remove(pms::PropertyRecordRow row);
    void changedByCard();

    PropertyRecordServices m_services;
    QString m_propertyId;
    core::LogType m_type;
    const routing::PageContext &m_context;
    std::vector<pms::PropertyRecordRow> m_rows;
    std::optional<pms::PropertyRecordSummary> m_summary;
    std::optional<bool> m_status;
    Period m_period = Period::yearly;
    core::DateTime m_anchor;
    bool m_hasMore = false;
    QTimer m_searchDelay;
    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_busy = false;
    bool m_deletingSelection = false;
    bool m_cardsSelecting = false; // the cards shown leave room for their check boxes
    quint64 m_generation = 0;
    core::BulkSelectionController m_selection;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QStackedWidget *m_stack = nullptr;
    QWidget *m_list = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLineEdit *m_search = nullptr;
    std::optional<RecordFilterRow> m_filters;
    QList<QToolButton *> m_periodButtons;
    QToolButton *m_previous = nullptr, *m_next = nullptr;
    QPushButton *m_periodLabel = nullptr;
    QLabel *m_results = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_selectionRow = nullptr;
    PropertyActionButton *m_add = nullptr;
    QPushButton *m_select = nullptr, *m_selectAll = nullptr, *m_deleteSelected = nullptr;
    ads::PromotionSlot *m_promotion = nullptr;
    QPointer<PropertyRecordEditorPage> m_editor;
};

} // namespace properties

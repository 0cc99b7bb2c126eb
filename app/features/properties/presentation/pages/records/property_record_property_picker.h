#pragma once

#include "core/broadcast.h"
#include "read_model/rows/pms_property_records.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

namespace core {
class CraftedModal;
class UserSession;
} // namespace core

namespace properties {

class PropertyRecordsQuery;

// One property of the workspace chosen by browsing level by level or by a search over every level,
// read from the read model in pages of 50. A row of a level browses into it on activation (Enter or
// a double click) unless it is a room; a click selects it. The list is read again after the read
// model projected the workspace anew. Reads that answer after a newer one, a change of the
// session's scope or the picker's end are dropped.
class PropertyRecordPropertyPicker final : public QWidget {
    Q_OBJECT
public:
    static constexpr int pageSize = 50;

    PropertyRecordPropertyPicker(
        PropertyRecordsQuery &query, core::UserSession &session, QWidget *parent = nullptr);
    ~PropertyRecordPropertyPicker() override;

    const std::optional<pms::PropertyRecordRow> &selection() const { return m_selection; }
    // The selected row, with the browse path above it.
    std::function<void(const pms::PropertyRecordRow &)> onSelected;
    // Enter or a double click on a room.
    std::function<void(const pms::PropertyRecordRow &)> onChosen;

    // A reload keeps the selection when its row is read again.
    QCoro::Task<> load(bool append = false, bool keepSelection = false);
    void retranslate();

private:
    void render();
    void activate(int row);
    void select(int row);
    void browseBack();

    PropertyRecordsQuery &m_query;
    core::UserSession &m_session;
    QString m_signature;
    QLineEdit *m_search = nullptr;
    QPushButton *m_back = nullptr;
    QLabel *m_path = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_more = nullptr;
    QTimer *m_debounce = nullptr;
    // The list is read again 250 ms after the workspace's projection finished a run.
    QTimer *m_progressDelay = nullptr;
    core::Subscription m_progress;
    int m_lastProcessed = -1;
    std::vector<pms::PropertyRecordRow> m_rows;
    std::vector<pms::PropertyRecordBreadcrumb> m_browse;
    std::optional<pms::PropertyRecordRow> m_selection;
    std::optional<QString> m_error;
    bool m_loading = true;
    bool m_hasMore = false;
    quint64 m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The picker in a modal with Cancel and Choose property; `onChosen` gets the row confirmed while the
// session's scope is still the one the dialog opened in.
core::CraftedModal *showPropertyRecordPropertyDialog(QWidget *context, PropertyRecordsQuery &query,
    core::UserSession &session, std::function<void(const pms::PropertyRecordRow &)> onChosen);

} // namespace properties

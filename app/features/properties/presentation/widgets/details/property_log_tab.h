#pragma once

#include "core/broadcast.h"
#include "core/enums.h"
#include "features/properties/presentation/pages/records/property_record_editor_page.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace ads {
class PromotionSlot;
}

namespace routing {
class PageContext;
}

namespace properties {

// The expenses or the issues of one property: the pending ones, newest first, then the resolved
// ones by when they were resolved, each card with edit, resolve or undo, move to the other list and
// delete; adding and editing open the editor in the tab's place. One card action at a time.
class PropertyLogTab : public QWidget {
    Q_OBJECT
public:
    PropertyLogTab(PropertyRecordServices services, QString propertyId, core::LogType type,
        const routing::PageContext &context, QWidget *parent = nullptr);
    ~PropertyLogTab() override;

    PropertyRecordKind kind() const;
    const std::vector<pms::PropertyRecordRow> &rows() const { return m_rows; }
    bool isBusy() const { return m_busy; }
    bool isEditorOpen() const { return m_editor != nullptr; }

    QCoro::Task<> reload();
    // Opens the editor for the entry, or for a new one.
    void openEditor(std::optional<PropertyLogModel> entry);

    // Told after every change the tab made.
    std::function<void()> onChanged;

private:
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
    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_busy = false;
    quint64 m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QStackedWidget *m_stack = nullptr;
    QScrollArea *m_scroll = nullptr;
    ads::PromotionSlot *m_promotion = nullptr;
    QPointer<PropertyRecordEditorPage> m_editor;
};

} // namespace properties

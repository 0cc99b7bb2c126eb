#pragma once

#include "config/router/pop_guard.h"
#include "features/properties/presentation/pages/records/property_record_actions.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace catalogue {
class PropertyLogEntryController;
}

namespace routing {
class PageContext;
}

namespace properties {

class PropertyLogEntryForm;
class PropertyOwnerEntryForm;
class PropertyRecordSaveButton;

struct PropertyRecordEditorConfig {
    PropertyRecordKind kind = PropertyRecordKind::expenses;
    // Required when editing; the preset property when creating.
    std::optional<QString> propertyId;
    // Present: this record is edited (the owner id, or the log id).
    std::optional<QString> recordId;
    // Shown inside a property's tab instead of as a page of its own.
    bool isInline = false;
    // An inline editor's end: whether something was saved.
    std::function<void(bool changed)> onClose;
};

// The one screen on which an owner, or expense or issue entries, are written: the record loaded
// for an edit, the property chosen (several at once for new expenses and issues on a page of their
// own), the form checked, and every entry written through the record actions. A save that failed
// half-way is repeated without writing anything twice; leaving with unsaved input asks first; a
// change of the signed-in account or workspace empties the form and stops it.
class PropertyRecordEditorPage : public QWidget, public routing::PopGuard {
    Q_OBJECT
public:
    PropertyRecordEditorPage(PropertyRecordServices services, PropertyRecordEditorConfig config,
        const routing::PageContext &context, QWidget *parent = nullptr);
    ~PropertyRecordEditorPage() override;

    bool editing() const { return m_config.recordId.has_value(); }
    bool multiProperty() const;
    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    bool isDirty() const { return m_dirty; }
    bool propertyLocked() const;
    bool canSave() const;
    int pendingRecords() const;
    QString saveLabel() const;
    const std::optional<QString> &errorText() const { return m_error; }
    const std::optional<pms::PropertyRecordRow> &chosenProperty() const { return m_chosen; }
    const QStringList &chosenProperties() const { return m_multi; }
    catalogue::PropertyLogEntryController &logEntries() { return *m_logEntries; }

    QCoro::Task<> load();
    QCoro::Task<> save();
    // The record being edited was changed elsewhere while the form holds input that differs from it.
    bool storedChanged() const { return m_storedChanged; }
    // Puts the stored record into the form in place of what the user typed.
    void useStoredValues();
    // Leaves after asking when there is unsaved input.
    void back();
    // The window's back (Alt+Left, the frame's back) asks the same question before the pop.
    bool mayPop() override;

    // An editor shown in a property tab's place on `stack`; closeInline goes back to `shown`.
    static PropertyRecordEditorPage *openInline(QStackedWidget &stack, PropertyRecordServices services,
        PropertyRecordEditorConfig config, const routing::PageContext &context);
    static void closeInline(
        QPointer<PropertyRecordEditorPage> &editor, QStackedWidget &stack, QWidget &shown);
    // What the property dialogs hand back.
    QCoro::Task<> chooseProperty(pms::PropertyRecordRow row);
    QCoro::Task<> chooseProperties(QStringList ids);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool isOwners() const { return m_config.kind == PropertyRecordKind::owners; }
    bool scopeCurrent() const;
    void sessionChanged();
    // Reads the edited record again after a change made elsewhere: the fields the user left take it.
    // The chosen property's name and path as stored now.
    QCoro::Task<> readChosenAgain();
    QCoro::Task<> readStoredAgain();
    void takeStored(const pms::PropertyRecordRow &row);
    void fillOwner(const PropertyOwner &owner);
    void logEntriesChanged();
    void markDirty();
    void pickProperty();
    // Resolves through `then` whether the editor may be left.
    void askLeave(std::function<void(bool)> then);
    void leave(std::optional<bool> changed);
    void openHierarchy(const PropertyModel &target, const std::vector<PropertyModel> &chain);
    void setError(std::optional<QString> error);

    void rebuild();
    QWidget *buildBody(QWidget *parent);
    QWidget *buildDetailsSection(QWidget *parent);
    QWidget *buildPropertySection(QWidget *parent);
    void refreshActions();

    PropertyRecordServices m_services;
    PropertyRecordEditorConfig m_config;
    const routing::PageContext &m_context;
    PropertyRecordScope m_scope;
    std::unique_ptr<catalogue::PropertyLogEntryController> m_logEntries;
    QLineEdit *m_name, *m_email, *m_phone, *m_percentage;
    bool m_primary = false;
    QString m_newOwnerId;
    std::optional<pms::PropertyRecordRow> m_chosen;
    QStringList m_multi;
    std::optional<pms::PropertyRecordRow> m_loaded;
    std::optional<QString> m_error;
    // The key of an error the page says in the user's language.
    std::optional<QString> m_errorKey;
    bool m_loading = true;
    bool m_saving = false;
    bool m_closing = false;
    bool m_dirty = false;
    bool m_storedChanged = false;
    bool m_scopeLost = false;
    quint64 m_generation = 0;
    quint64 m_rereads = 0;
    quint64 m_chosenRereads = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QLabel *m_title = nullptr;
    QWidget *m_header = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_actionBar = nullptr;
    PropertyRecordSaveButton *m_save = nullptr;
    QPointer<PropertyLogEntryForm> m_logForm;
    QPointer<PropertyOwnerEntryForm> m_ownerForm;
};

// Asks before a record is deleted (nothing brings it back); `confirmed` runs on Delete only.
// Asks before a record is deleted, naming it (the owner's name or the entry's title) when it has one.
void askDeleteRecord(
    QWidget *from, const routing::PageContext &context, const QString &name, std::function<void()> confirmed);

} // namespace properties

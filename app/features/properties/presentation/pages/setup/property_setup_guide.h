#pragma once

#include "config/router/page_context.h"
#include "core/enums.h"
#include "core/service/desktop_header_controller.h"
#include "features/properties/presentation/pages/setup/setup_guide_controller.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace catalogue {
class PropertyBloc;
}

namespace properties {

class PropertyRecordPropertyPicker;
class PropertyRecordsQuery;

struct SetupGuideServices {
    core::UserSession &session;
    core::PreferencesStore &preferences;
    SetupGuideReads reads;
    catalogue::PropertyBloc &bloc;
    PropertyRecordsQuery &records;
    // The leasing workspace of a property opened on a tab; it emits tabChanged(int) and, for another
    // property chosen on it, propertySelected(QString id, QString type, QString parentId) instead of
    // opening it, and takes showTab(int). Null when the program has none.
    std::function<QWidget *(const QString &propertyId, core::PropertyType type, int tab, QWidget *parent)>
        workspace;
};

// The guided setup at "/property-setup": a header with Back, Info and Resume later, the progress
// of the seven shown steps (a side list from 860 wide), and one pane per step: how to get a first
// property, choosing it, the leasing workspace of the room for the tenant, lease and first payment,
// the reminders and the other tools. Only the landlord of the workspace sets up; anyone else sees
// the owner-only card.
class PropertySetupGuide final : public QWidget {
    Q_OBJECT
public:
    static constexpr int sideListWidth = 860;
    static constexpr int twoRowHeaderWidth = 600;
    // The height the shell's phone navigation bar takes at the bottom.
    static constexpr int phoneBarClearance = 72;

    PropertySetupGuide(
        SetupGuideServices services, const routing::PageContext &context, QWidget *parent = nullptr);
    ~PropertySetupGuide() override;

    SetupGuideController *controller() const { return m_guide.get(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void workspaceTabChanged(int tab);
    void workspacePropertySelected(
        const QString &propertyId, const QString &propertyType, const QString &parentId);

private:
    core::DesktopHeaderController::Data frameHeaderData() const;
    void renderFrameHeader();
    bool blocked() const;
    void render();
    void renderHeader();
    void renderSideList();
    void renderBody();
    QWidget *stepPane(QWidget *parent);
    QWidget *notice(const QString &key, bool error, QWidget *parent) const;
    // A button of a step whose action waits while a check runs.
    QPushButton *stepButton(
        const QString &name, const QString &key, QWidget *pane, std::function<void()> action);
    // A pane that starts with the step's guidance, and one that starts with its notice (when shown).
    QWidget *guidedPane(const QString &name, QWidget *parent, QVBoxLayout *&layout);
    QVBoxLayout *noticeColumn(QWidget *pane, int spacing, const QString &noticeKey);
    QWidget *welcomePane(QWidget *parent);
    QWidget *choosePane(QWidget *parent);
    QWidget *recoveryPane(QWidget *parent);
    QWidget *remindersPane(QWidget *parent);
    QWidget *explorePane(QWidget *parent);
    QWidget *workspacePane(QWidget *parent);
    void updateGuidance();
    void updateFooter();
    bool embedsWorkspace() const;

    void back();
    QCoro::Task<> close();
    void createSingle();
    void createBulk();
    QCoro::Task<> openReminders();
    QCoro::Task<> checkSavedRoom();
    QWidget *paneSkeleton(QWidget *parent) const;
    // Shows `pane` in place of the one before, for the step (or state) given.
    void replacePane(QWidget *pane, int shownStep);
    void primaryAction();

    SetupGuideServices m_services;
    routing::PageContext m_context;
    std::unique_ptr<SetupGuideController> m_guide;
    bool m_opening = false;
    bool m_closing = false;
    bool m_info = false;
    bool m_readFailed = false;
    // The saved room is being checked: the pane shimmers in its place.
    bool m_checkingRoom = false;
    QPushButton *m_back = nullptr;
    QPushButton *m_infoToggle = nullptr;
    QPushButton *m_saveExit = nullptr;
    QLabel *m_heading = nullptr;
    QLabel *m_headingNarrow = nullptr;
    QProgressBar *m_progress = nullptr;
    QWidget *m_sideList = nullptr;
    QVBoxLayout *m_pane = nullptr;
    QPointer<QWidget> m_content;
    // The guide's title in the desktop frame's title bar.
    QPointer<QLabel> m_frameIcon, m_frameTitle;
    QObject *m_headerPublisher = nullptr;
    QPointer<QWidget> m_workspace;
    QPointer<QWidget> m_guidance;
    QPointer<QPushButton> m_footer;
    QPointer<PropertyRecordPropertyPicker> m_picker;
    // What the shown pane was built for.
    int m_shownStep = -1;
    std::optional<QString> m_shownRoom;
    bool m_shownAttempted = false;
    bool m_shownInfo = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace properties

#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace leasing {

class LeaseWorkspaceProgressController;

// Installed on a tab of the leasing workspace: which tab the views inside it belong to, and where
// they report loading.
class LeaseWorkspaceProgressScope final : public QObject {
    Q_OBJECT
public:
    static LeaseWorkspaceProgressScope *install(QWidget *host, LeaseWorkspaceProgressController *controller,
        int index, std::function<int()> selectedIndex);
    // The nearest scope above `widget`, or none (a page standing alone).
    static LeaseWorkspaceProgressScope *maybeOf(const QWidget *widget);
    LeaseWorkspaceProgressController *controller() const { return m_controller; }
    int index() const { return m_index; }
    // Whether its tab is the one shown.
    bool isActive() const { return m_selectedIndex && m_selectedIndex() == m_index; }

private:
    explicit LeaseWorkspaceProgressScope(QWidget *host) : QObject(host) { }
    QPointer<LeaseWorkspaceProgressController> m_controller;
    int m_index = 0;
    std::function<int()> m_selectedIndex;
};

// Installed where a page embeds the leasing workspace with action buttons of its own under the tabs
// (the guided setup): the tabs' editors keep their content clear of those buttons.
class LeaseEditorCompanionScope final : public QObject {
    Q_OBJECT
public:
    static LeaseEditorCompanionScope *install(QWidget *host);
    // The nearest scope above `widget`, or none (no companion actions).
    static LeaseEditorCompanionScope *maybeOf(const QWidget *widget);

private:
    explicit LeaseEditorCompanionScope(QWidget *host) : QObject(host) { }
};

namespace LeaseDetailsEditorViewport {
// The room a tab's scrolling content leaves under its last item: 160 with companion actions, else 96
// on windows from 840 wide and 16 below.
int scrollBottomPadding(const QWidget *context);
} // namespace LeaseDetailsEditorViewport

// A page's loading bar. Inside a workspace tab it draws nothing and tells the workspace, which
// draws one line for the shown tab; standing alone it draws itself while active: a 3-high bar in the
// primary colour running over a track of it at 12 %.
class LeaseWorkspaceProgressStrip : public QWidget {
    Q_OBJECT
public:
    explicit LeaseWorkspaceProgressStrip(QWidget *parent = nullptr);
    ~LeaseWorkspaceProgressStrip() override;
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // Whether it draws its own bar (active and outside any workspace tab).
    bool drawsItself() const { return m_active && !m_scope; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void findScope();
    void publish();
    void withdraw(LeaseWorkspaceProgressScope *scope);
    void updateLook();

    bool m_active = false;
    QPointer<LeaseWorkspaceProgressScope> m_scope;
    QVariantAnimation *m_phase = nullptr;
};

} // namespace leasing

#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>

class QVariantAnimation;

namespace core {
class CraftedBottomSheetShellScope;
}

namespace leasing {

// The room a page leaves at its bottom for the application shell on phone-wide windows: the shell's
// navigation bar, or the clearance of the enclosing sheet shell. Nothing on wider windows.
namespace LeaseShellInsets {
inline constexpr double phoneBarClearance = 72;
double bottomClearance(const QWidget *context);
// Where floating buttons sit: 12 above the clearance plus the system navigation adjustment.
double floatingActionClearance(const QWidget *context);
// How long a change of that room takes: none inside the phone shell, which moves its bar itself.
std::chrono::milliseconds transitionDuration(const QWidget *context);
} // namespace LeaseShellInsets

// An empty box as high as the shell's bottom clearance, following the shell's changes and the
// window's width; zero while `suppressed` (a page embedded in another one that keeps the room).
class LeaseShellClearanceSpacer : public QWidget {
    Q_OBJECT
public:
    explicit LeaseShellClearanceSpacer(QWidget *parent = nullptr);
    void setSuppressed(bool suppressed);
    // The height it moves toward.
    int targetHeight() const { return m_target; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attach();
    void refresh();

    bool m_suppressed = false;
    int m_target = 0;
    QPointer<QWidget> m_window;
    QPointer<core::CraftedBottomSheetShellScope> m_scope;
    QPointer<QVariantAnimation> m_shellAnimation;
    QVariantAnimation *m_animation = nullptr;
};

} // namespace leasing

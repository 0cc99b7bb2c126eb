#pragma once

#include "core/service/bulk_selection_controller.h"

#include <QObject>
#include <QPointer>

class QGraphicsOpacityEffect;
class QVariantAnimation;
class QWidget;

namespace catalogue {

// Keeps at most one catalogue level in bulk-selection mode: a level entering it ends the
// selection of the one before. Its value is the controller of the level now selecting, or none.
class CatalogueSelectionCoordinator final : public QObject {
    Q_OBJECT
public:
    explicit CatalogueSelectionCoordinator(QObject *parent = nullptr);

    core::BulkSelectionController *value() const { return m_current; }
    // Whether a level is selecting now (the add button then gives way).
    bool selecting() const { return m_current && m_current->selectionMode(); }

    // A level's selection changed.
    void update(core::BulkSelectionController *controller);
    // Ends the selection going on, if any.
    void cancel();
    // A level goes: its controller is forgotten when it is the value.
    void remove(core::BulkSelectionController *controller);

signals:
    void changed();

private:
    void setValue(core::BulkSelectionController *controller);

    QPointer<core::BulkSelectionController> m_current;
};

// The one coordinator of the process, made on first use.
CatalogueSelectionCoordinator &catalogueSelectionCoordinator();

// Hides the shell's add button while a catalogue level is selecting: it fades out (180 ms, at once
// under reduced motion), shows no tooltip, and takes no pointer, focus or screen-reader attention;
// afterwards it is usable again. The shell still decides whether the button is shown at all.
class CatalogueAddActionVisibility final : public QObject {
    Q_OBJECT
public:
    static constexpr int fadeMs = 180;

    // The button must outlive this object (make it the button's child).
    explicit CatalogueAddActionVisibility(
        QWidget *button, CatalogueSelectionCoordinator &coordinator = catalogueSelectionCoordinator());

    // What the shell wants; the button is shown when it wants it and no level is selecting.
    void setWanted(bool wanted);
    bool isUsable() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();

    QWidget *m_button;
    CatalogueSelectionCoordinator &m_coordinator;
    QVariantAnimation *m_fade;
    double m_opacity = 1;
    bool m_wanted = false;
    Qt::FocusPolicy m_focusPolicy;
};

} // namespace catalogue

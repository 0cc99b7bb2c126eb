#pragma once

#include <QDBusVariant>
#include <QObject>

namespace core {

// Whether the desktop asks for reduced motion, followed while the application runs: the settings
// portal's "reduced-motion" of org.freedesktop.appearance, or GNOME's "enable-animations" turned
// off, each read at start and on every change. No portal: motion stays on.
class SystemMotionPreference final : public QObject {
    Q_OBJECT

public:
    static SystemMotionPreference &instance();
    explicit SystemMotionPreference(bool watchDesktop, QObject *parent = nullptr);

    bool isReduced() const { return m_appearanceReduced || m_animationsOff; }
    // Takes a setting read from the portal; others than the two above change nothing.
    void applySetting(const QString &group, const QString &key, const QVariant &value);

signals:
    void changed(bool reduced);

public slots:
    // The portal's org.freedesktop.portal.Settings.SettingChanged.
    void onPortalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void readPortal(const QString &group, const QString &key);

    bool m_appearanceReduced = false;
    bool m_animationsOff = false;
};

} // namespace core

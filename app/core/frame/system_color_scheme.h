#pragma once

#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace core {

// Whether the desktop prefers a dark look, followed while the application runs: the freedesktop
// settings portal's "color-scheme" where the desktop has one (read at start and on each change),
// otherwise the palette the desktop gave the application before it set its own. Theme and palette
// change events of the platform make it read the portal again.
class SystemColorScheme final : public QObject {
    Q_OBJECT

public:
    static SystemColorScheme &instance();
    explicit SystemColorScheme(bool watchDesktop, QObject *parent = nullptr);

    bool isDark() const { return m_dark; }
    // The portal's value: 1 prefers dark, 2 prefers light, 0 (or anything else) states no preference.
    static std::optional<bool> darkFromPortalValue(uint value);
    // Applies a value read from the portal or set by a test; no preference falls back to the palette.
    void applyPortalValue(uint value);

signals:
    void changed(bool dark);

public slots:
    // The portal's org.freedesktop.portal.Settings.SettingChanged.
    void onPortalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void readPortal();
    void setDark(bool dark);

    bool m_paletteDark = false;
    bool m_dark = false;
    bool m_watching = false;
};

} // namespace core

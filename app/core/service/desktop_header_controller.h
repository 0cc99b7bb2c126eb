#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace core {

// What a page shows in the desktop title bar: its title and icon, and how its back button behaves.
struct DesktopHeaderData {
    QString title;
    std::optional<char32_t> icon;
    std::function<void()> onBack;
    bool backVisible = false;
};

// The title-bar entries the pages on screen publish; the current one is the entry of the page that
// most recently became active. One controller belongs to one desktop frame.
class DesktopHeaderController final : public QObject {
    Q_OBJECT

public:
    using Data = std::shared_ptr<const DesktopHeaderData>;

    explicit DesktopHeaderController(QObject *parent = nullptr);

    // An active owner's entry is set (a new owner goes last, a known one keeps its place); an
    // inactive owner's entry is removed.
    void publish(const void *owner, Data data, bool active);
    void remove(const void *owner);

    // The current entry's data, or none.
    const Data &value() const { return m_value; }
    const void *currentOwner() const { return m_currentOwner; }
    bool hasEntry(const void *owner) const;

    // The region of the title bar that the current header covers.
    QObject *anchor() const { return m_anchor; }
    void setAnchor(QObject *anchor) { m_anchor = anchor; }
    void clearAnchor(QObject *anchor);

    // Later publishes and removals do nothing.
    void dispose();
    bool isDisposed() const { return m_disposed; }

signals:
    void changed();

private:
    void selectCurrent();

    std::vector<std::pair<const void *, Data>> m_entries;
    Data m_value;
    const void *m_currentOwner = nullptr;
    QPointer<QObject> m_anchor;
    bool m_disposed = false;
};

// A one-shot request from the title bar's File menu for one report; the reminders page acts on it.
enum class DesktopReportAction { monthlyPdf, monthlyExcel, yearlyPdf, yearlyExcel, tax };

class DesktopReportRequest final {
public:
    explicit DesktopReportRequest(DesktopReportAction action) : m_action(action) { }

    DesktopReportAction action() const { return m_action; }
    bool isConsumed() const { return m_consumed; }
    // True for the first caller only.
    bool consume()
    {
        if (m_consumed)
            return false;
        m_consumed = true;
        return true;
    }

private:
    DesktopReportAction m_action;
    bool m_consumed = false;
};

} // namespace core

Q_DECLARE_METATYPE(std::shared_ptr<core::DesktopReportRequest>)

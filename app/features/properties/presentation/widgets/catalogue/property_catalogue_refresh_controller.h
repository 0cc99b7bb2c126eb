#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <expected>
#include <functional>
#include <optional>
#include <vector>

namespace catalogue {

// Ties a property write to the re-reading of the catalogue's levels, so that the write's success
// is told only once the lists show it. A write begins a mutation, its failure cancels it, and its
// success completes it: every registered level reads its rows again and the next frame is awaited.
// A newer begin or cancel, or the end of the controller, makes an older completion report false.
class PropertyCatalogueRefreshController final : public QObject {
    Q_OBJECT
public:
    // Reads a level again; gives the failure's text when the read failed.
    using Refresher = std::function<QCoro::Task<std::optional<QString>>()>;

    explicit PropertyCatalogueRefreshController(QObject *parent = nullptr);
    ~PropertyCatalogueRefreshController() override;

    // One refresher per owner; a second registration of the owner replaces the first.
    void registerRefresher(const QObject *owner, Refresher refresher);
    void unregisterRefresher(const QObject *owner);

    bool mutationInProgress() const { return m_inProgress; }
    void beginMutation();
    void cancelMutation();
    // True when the lists are up to date and nothing newer intervened; the first refresher's
    // failure when the mutation is still current.
    QCoro::Task<std::expected<bool, QString>> completeMutation();
    // Final: nothing changes afterwards and running completions report false.
    void dispose();

signals:
    void changed();

private:
    bool owns(quint64 generation) const { return !m_disposed && m_generation == generation; }

    std::vector<std::pair<const QObject *, Refresher>> m_refreshers;
    bool m_inProgress = false;
    bool m_disposed = false;
    quint64 m_generation = 0;
};

} // namespace catalogue

#pragma once

#include "core/controller.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace core {

struct BreadcrumbItem {
    QString label;
    QString route; // "/home", "/buildings", "/floors" or "/rooms"
    // For a property: "parentId", "title" and "propertyType"; none for the home item.
    std::optional<QVariantMap> arguments;

    bool operator==(const BreadcrumbItem &) const = default;
};

struct BreadcrumbState {
    QList<BreadcrumbItem> items; // home first
    QString currentRoute; // the route of the last item

    static BreadcrumbState home();
    BreadcrumbState copyWith(std::optional<QString> currentRoute = std::nullopt,
        std::optional<QList<BreadcrumbItem>> items = std::nullopt) const;
    bool operator==(const BreadcrumbState &) const = default;
};

// The path from the catalogue's home level down to the level shown. A state equal to the current
// one is not passed on, except the first one published.
class BreadcrumbBloc final : public Controller<BreadcrumbState> {
    Q_OBJECT

public:
    explicit BreadcrumbBloc(QObject *parent = nullptr);

    // An empty list: the home state.
    void setBreadcrumbPath(const QList<BreadcrumbItem> &items);
    // Keeps the first index + 1 items; an index outside the list changes nothing.
    void navigateToIndex(int index);
    void resetToHome();

private:
    void publish(BreadcrumbState next);

    bool m_published = false;
};

} // namespace core

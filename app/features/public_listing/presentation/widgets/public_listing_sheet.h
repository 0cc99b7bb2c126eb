#pragma once

#include "core/country.h"
#include "features/properties/domain/entities/property.h"
#include "features/public_listing/domain/public_listing.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;

namespace core {
class CraftedDropdownField;
class CraftedTextFormField;
class TileActionButton;
} // namespace core

namespace public_listing {

class PublicListingCubit;

// The property first, then its ancestors nearest first, by parent id through `hierarchy` (the
// property's own entry counts as given). Stops at a missing id or parent, a repeat, or 100 entries.
std::vector<properties::Property> leafFirstHierarchy(
    const properties::Property &property, const std::vector<properties::Property> &hierarchy);
// The address of the topmost property that has one; none when no entry has one.
std::optional<QString> resolvedAddress(const std::vector<properties::Property> &leafFirst);
// "1,500" reads 1500; none for an empty text or one that is no number.
std::optional<double> parseListingPrice(const QString &text);
// A price above zero.
bool hasValidPriceText(const QString &text);
// Thousands grouped, cents only when there are any: 1500 → "1,500", 1500.5 → "1,500.50".
QString formatListingPrice(double price);
// Every currency once by its upper-cased code, sorted by code, and `code` itself when it is not
// among them (as its own name and symbol).
QList<core::Currency> availableCurrencies(const QList<core::Currency> &all, const QString &code);

// What the sheet's fields hold.
struct PublicListingDraft {
    std::optional<core::PropertyListingPurpose> purpose;
    std::optional<core::AssetCondition> condition;
    std::optional<core::MarketPropertyType> marketType;
    core::RentPeriod rentPeriod = core::RentPeriod::month;
    QString currencyCode;
    QString priceText;
    QString description;
    bool showPhone = true;
    bool showEmail = false;
    // The condition was changed in this sheet: the listing's source time is now.
    bool conditionChanged = false;

    bool operator==(const PublicListingDraft &) const = default;
};

// The texts of what keeps the draft from publishing: the purpose, then the price.
QStringList missingRequirements(
    const PublicListingDraft &draft, const std::function<QString(const QString &)> &text);
// The request of a complete draft; none while the purpose or a price above zero is missing.
std::optional<PublishPublicListingRequest> buildPublishRequest(const properties::Property &property,
    const std::vector<properties::Property> &leafFirst, const PublicListingDraft &draft, core::DateTime now);

struct PublicListingSheetServices {
    // The sheet's own controller.
    std::shared_ptr<PublicListingCubit> cubit;
    // The stored property by id; none when there is none or it cannot be read.
    std::function<std::optional<properties::Property>(const QString &propertyId)> readStored;
    // Whether a signed-in, non-guest user is there to publish.
    std::function<bool()> mayPublish;
    // The settings' base currency, the first currency of a property without one.
    QString baseCurrency;
    QList<core::Currency> currencies;
    QString siteName;
    std::function<QString(const QString &key)> text;
    std::function<core::DateTime()> now;
};

// The sheet's content: a preview of what becomes public, the purpose, price and currency, rent
// period, description and contact choices, and List publicly / Update / Unlist.
class PublicListingForm final : public QWidget {
    Q_OBJECT
public:
    PublicListingForm(properties::Property property, std::vector<properties::Property> hierarchy,
        PublicListingSheetServices services, QWidget *parent = nullptr);

    const PublicListingDraft &draft() const { return m_draft; }
    // Checks the draft and hands the request to the controller; false when something is missing.
    bool publish();
    void unpublish();

signals:
    void notice(const QString &message);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString text(const char *key) const;
    void build();
    // `tell`: a notice of the state is shown (once per state, not again for a rebuild).
    void render(bool tell = true);
    void layoutForWidth();
    void takeOverListing(const PublicListing &listing);
    void refreshRequirements();

    properties::Property m_property;
    std::vector<properties::Property> m_leafFirst;
    PublicListingSheetServices m_services;
    PublicListingDraft m_draft;
    bool m_listingApplied = false;
    bool m_userPurpose = false, m_userPrice = false, m_userCurrency = false, m_userPeriod = false;

    QBoxLayout *m_columns = nullptr;
    QBoxLayout *m_priceRow = nullptr;
    QFrame *m_statusChip = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_status = nullptr;
    QBoxLayout *m_actions = nullptr;
    QLabel *m_missing = nullptr;
    QLabel *m_message = nullptr;
    QComboBox *m_marketType = nullptr;
    QComboBox *m_condition = nullptr;
    QComboBox *m_purpose = nullptr;
    QComboBox *m_period = nullptr;
    QWidget *m_periodBox = nullptr;
    core::CraftedTextFormField *m_price = nullptr;
    core::CraftedDropdownField *m_currency = nullptr;
    core::CraftedTextFormField *m_description = nullptr;
    QCheckBox *m_phone = nullptr;
    QCheckBox *m_email = nullptr;
    core::TileActionButton *m_publish = nullptr;
    core::TileActionButton *m_unpublish = nullptr;
};

// Opens the listing sheet of `property` (the caller's values over the stored row) over `from`'s
// window. Nothing opens for a property without id or without a user who may publish. On close,
// `onClosed` gets the stored property when publishing changed its listing fields, else none.
void showPublicListingSheet(QWidget *from, properties::Property property,
    std::vector<properties::Property> hierarchy, PublicListingSheetServices services,
    std::function<void(std::optional<properties::Property>)> onClosed = {});

} // namespace public_listing

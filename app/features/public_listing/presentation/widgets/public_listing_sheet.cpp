/*
 * Shows the sheet in which a property is listed publicly or withdrawn, and holds the rules that
 * turn its inputs into a publish request. showPublicListingSheet merges the caller's property with
 * the stored one, opens a PublicListingForm in a modal and starts the load. The form keeps the
 * user's choices in a draft, from which its widgets can be rebuilt, and redraws itself on
 * controller states. A loaded listing fills the gaps in the draft once. Publishing passes the
 * draft through buildPublishRequest to the controller, and closing reports the stored property if
 * its listing fields changed.
 */
#include "features/public_listing/presentation/widgets/public_listing_sheet.h"

#include "core/clock.h"
#include "core/kit/content_helpers.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/crafted_modal_parts.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_theme.h"
#include "core/kit/tile_action_button.h"
#include "features/public_listing/presentation/controllers/public_listing_cubit.h"
#include "i18n/translations.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace public_listing {

namespace {

constexpr char32_t globeIcon = 0xe80b;
constexpr char32_t globeOffIcon = 0xf5e4;
constexpr char32_t lockIcon = 0xe897;

// Writes the colour as #AARRGGBB, which Qt style sheets accept. The zero padding to eight digits
// matters for low alpha: 0x0a112233 would otherwise give seven digits and no longer be a valid
// colour.
QString cssColor(QRgb color)
{
    return QStringLiteral("#%1").arg(color, 8, 16, QLatin1Char('0'));
}
// Width limits in pixels for layoutForWidth. The first and third are compared with the form's
// width, the second with the inner width of the listing card.
constexpr int twoColumnsFrom = 840;
constexpr int priceRowFrom = 430;
constexpr int stackedActionsBelow = 400;
// The order in which the condition box offers its entries. takeOverListing searches the same
// array, so a condition missing here could be neither chosen nor recognised in a loaded listing.
constexpr core::AssetCondition conditionOrder[] = {core::AssetCondition::underMaintenance,
    core::AssetCondition::underConstruction, core::AssetCondition::newConstruction,
    core::AssetCondition::toBeBuilt, core::AssetCondition::renovation, core::AssetCondition::updatedRemodeled,
    core::AssetCondition::moveInReady};

// An absent code gives an empty string, so callers can treat absent and blank alike with isEmpty.
QString upperTrimmed(const std::optional<QString> &code)
{
    return code ? code->trimmed().toUpper() : QString();
}

// A titled card of the sheet on the theme's low surface.
class SectionCard final : public QWidget {
public:
    SectionCard(const QString &title, const QString &key)
    {
        setObjectName(key);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 12, 14, 14);
        column->setSpacing(10);
        auto *heading = new QLabel(title, this);
        heading->setWordWrap(true);
        core::followTextLook(
            heading, [](const Theme &th) { return th.text.titleSmall.withWeight(700); },
            [](const Theme &th) { return th.scheme.onSurface; });
        column->addWidget(heading);
        // The heading follows the theme by itself, but the card's background is painted by hand
        // and needs a repaint when the theme changes.
        connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, this, [this] { update(); });
    }
    // The cast holds because the constructor installs a QVBoxLayout, and content is added to that
    // layout rather than in place of it.
    QVBoxLayout *body() const { return static_cast<QVBoxLayout *>(layout()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &th = core::KitTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(core::qc(th.scheme.outlineVariant), 1));
        p.setBrush(core::qc(th.scheme.surfaceContainerLow));
        // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside
        // the widget, where it would otherwise be blurred or cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};

QLabel *bodyText(
    const QString &text,
    std::function<QRgb(const Theme &)> color = [](const Theme &th) { return th.scheme.onSurfaceVariant; })
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    core::followTextLook(
        label, [](const Theme &th) { return th.text.bodyMedium; }, std::move(color));
    return label;
}

QComboBox *choice(const QString &name, const QString &accessible)
{
    auto *box = new QComboBox;
    box->setObjectName(name);
    box->setAccessibleName(accessible);
    box->setMinimumHeight(38);
    return box;
}

// Reads the enum value stored as the entry's data. The "not set" entry carries -1 and becomes
// nullopt, which requires the enumerators themselves to be non-negative.
template<class E>
std::optional<E> chosen(const QComboBox *box)
{
    const int value = box->currentData().toInt();
    return value < 0 ? std::nullopt : std::optional<E>(E(value));
}

// Selects by stored data, not by position, so entries may be in any order. A value the box doesn't
// offer falls back to the first entry: findData gives -1 and max turns it into 0. Changing the
// index from code doesn't emit activated, so the handlers that write the draft don't run.
template<class E>
void select(QComboBox *box, std::optional<E> value)
{
    const int index = box->findData(value ? int(*value) : -1);
    box->setCurrentIndex(std::max(index, 0));
}

} // namespace

// Follows parentId from the property up to its topmost known ancestor. For a unit in a floor in a
// building, the result is unit, floor, building, whatever order the input has. A property without
// an id gives an empty chain.
std::vector<properties::Property> leafFirstHierarchy(
    const properties::Property &property, const std::vector<properties::Property> &hierarchy)
{
    QHash<QString, properties::Property> byId;
    for (const properties::Property &entry : hierarchy)
        if (entry.propertyId)
            byId.insert(*entry.propertyId, entry);
    // Inserted after the hierarchy so that the given property replaces an entry with the same id,
    // which may hold older values.
    if (property.propertyId)
        byId.insert(*property.propertyId, property);
    std::vector<properties::Property> chain;
    QSet<QString> seen;
    std::optional<properties::Property> at = property;
    // The limit of 100 levels and the seen set both end the walk. If A names B as its parent and B
    // names A, the chain is A, B and stops when A comes round again.
    while (at && chain.size() < 100) {
        if (!at->propertyId || seen.contains(*at->propertyId))
            break;
        seen.insert(*at->propertyId);
        chain.push_back(*at);
        if (!at->parentId || !byId.contains(*at->parentId))
            break;
        at = byId.value(*at->parentId);
    }
    return chain;
}

// Walks the chain backwards, from the topmost ancestor down, and takes the first address that
// isn't blank. With "Flat 3" on the unit and "Main Road" on the building, the result is "Main
// Road"; the unit's own address counts when no ancestor has one.
std::optional<QString> resolvedAddress(const std::vector<properties::Property> &leafFirst)
{
    for (auto it = leafFirst.rbegin(); it != leafFirst.rend(); ++it)
        if (it->propertyAddress && !it->propertyAddress->trimmed().isEmpty())
            return it->propertyAddress->trimmed();
    return std::nullopt;
}

// Commas are dropped wherever they stand, so "12,500.50" gives 12500.5. Empty text and text that
// isn't a number, such as a lone ".", give nullopt. Zero and negative numbers do parse, and it is
// up to callers to reject them.
std::optional<double> parseListingPrice(const QString &text)
{
    QString plain = text;
    plain.remove(QLatin1Char(','));
    plain = plain.trimmed();
    if (plain.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = plain.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

bool hasValidPriceText(const QString &text)
{
    const std::optional<double> price = parseListingPrice(text);
    return price && *price > 0;
}

// Decimals are left out when the price is within half a cent of a whole number: 1500.004 gives
// "1,500" and 1500.5 gives "1,500.50". The fixed English locale keeps the comma and point that
// parseListingPrice expects, whatever language the application uses.
QString formatListingPrice(double price)
{
    const bool whole = std::abs(price - std::round(price)) < 0.005;
    return QLocale(QLocale::English).toString(price, 'f', whole ? 0 : 2);
}

// The map sorts by normalised code and merges duplicates, with the later entry winning: " usd" and
// "USD" become one "USD". Entries with a blank code are dropped.
QList<core::Currency> availableCurrencies(const QList<core::Currency> &all, const QString &code)
{
    std::map<QString, core::Currency> byCode;
    for (core::Currency currency : all) {
        currency.code = currency.code.trimmed().toUpper();
        if (!currency.code.isEmpty())
            byCode[currency.code] = currency;
    }
    // The listing's own currency must be selectable even when the list lacks it, so an entry is
    // made with the code in its three fields.
    const QString own = code.trimmed().toUpper();
    if (!own.isEmpty() && !byCode.contains(own))
        byCode[own] = core::Currency {own, own, own};
    QList<core::Currency> list;
    for (const auto &[key, currency] : byCode)
        list << currency;
    return list;
}

QStringList missingRequirements(
    const PublicListingDraft &draft, const std::function<QString(const QString &)> &text)
{
    QStringList missing;
    if (!draft.purpose)
        missing << text(QStringLiteral("listingPurpose"));
    // The label follows the purpose, and an unset purpose counts as rent here, matching the
    // caption that refreshRequirements puts on the price field.
    if (!hasValidPriceText(draft.priceText))
        missing << text(draft.purpose == core::PropertyListingPurpose::sale ? QStringLiteral("salePrice")
                                                                            : QStringLiteral("rentPrice"));
    return missing;
}

// Returns nullopt unless a purpose is chosen and the price is above zero, the same conditions
// missingRequirements reports as text. Details such as name, area and room counts come from the
// property, while the terms, description and contact choices come from the draft. The current time
// is a parameter, so the result depends on the arguments alone.
std::optional<PublishPublicListingRequest> buildPublishRequest(const properties::Property &property,
    const std::vector<properties::Property> &leafFirst, const PublicListingDraft &draft, core::DateTime now)
{
    const std::optional<double> price = parseListingPrice(draft.priceText);
    if (!draft.purpose || !price || *price <= 0)
        return std::nullopt;
    PublishPublicListingRequest request;
    request.propertyId = property.propertyId.value_or(QString());
    request.propertyName = property.propertyName;
    request.hierarchyType = property.propertyType.value_or(QStringLiteral("property"));
    request.propertyType = draft.marketType;
    request.propertyAddress = resolvedAddress(leafFirst);
    request.propertyArea = property.propertyArea;
    request.bedroomCount = property.bedroomCount;
    request.bathroomCount = property.bathroomCount;
    if (draft.condition)
        request.propertyCondition = core::enumName(*draft.condition);
    // The depth is the position in the chain and isn't renumbered when a level without an id is
    // skipped: if level 1 is left out, the next one is still sent as 2.
    for (std::size_t depth = 0; depth < leafFirst.size(); ++depth) {
        const properties::Property &entry = leafFirst[depth];
        if (!entry.propertyId || entry.propertyId->isEmpty())
            continue;
        request.hierarchy << PublishPublicListingHierarchyItem {*entry.propertyId, entry.propertyName,
            entry.propertyType.value_or(QStringLiteral("property")), int(depth), entry.propertyAddress};
    }
    // These may still be local files; they are replaced with public addresses by the repository
    // before the listing is published.
    request.pictureLocations = property.propertyPictureUrls.value_or(QStringList());
    // A condition picked in the sheet is newer than any stored update time, so the current moment
    // is used. Otherwise the newest time in the chain wins: with the unit updated on Monday and
    // its building on Wednesday, Wednesday is sent. Levels without a time are passed over.
    if (draft.conditionChanged) {
        request.sourceUpdatedAt = now;
    } else {
        for (const properties::Property &entry : leafFirst)
            if (entry.updatedAt
                && (!request.sourceUpdatedAt
                    || entry.updatedAt->microsecondsSinceEpoch()
                        > request.sourceUpdatedAt->microsecondsSinceEpoch()))
                request.sourceUpdatedAt = entry.updatedAt;
    }
    request.description = draft.description;
    request.listingPurpose = *draft.purpose;
    request.listingPrice = *price;
    request.currencyCode = draft.currencyCode;
    // A period chosen before the purpose was switched to sale stays in the draft but is kept out
    // of the request.
    if (*draft.purpose == core::PropertyListingPurpose::rent)
        request.rentPeriod = draft.rentPeriod;
    request.showPhone = draft.showPhone;
    request.showEmail = draft.showEmail;
    return request;
}

// The order matters: the hierarchy chain and the draft must be complete before build, which reads
// both to fill the widgets, and the widgets must exist before render writes to them.
PublicListingForm::PublicListingForm(properties::Property property,
    std::vector<properties::Property> hierarchy, PublicListingSheetServices services, QWidget *parent)
    : QWidget(parent), m_property(std::move(property)), m_services(std::move(services))
{
    setObjectName(QStringLiteral("publicListingForm"));
    m_leafFirst = leafFirstHierarchy(m_property, hierarchy);
    if (!m_services.now)
        m_services.now = [] { return core::Clock::system().now(); };
    m_draft.purpose = m_property.listingPurpose;
    m_draft.condition = m_property.propertyCondition;
    m_draft.marketType = m_property.marketPropertyType;
    m_draft.rentPeriod = m_property.rentPeriod.value_or(core::RentPeriod::month);
    // The currency is taken from the property, then from the base currency of the services, then
    // falls back to ETB, so the draft has a code from the start.
    m_draft.currencyCode = upperTrimmed(m_property.listingCurrencyCode);
    if (m_property.listingPrice)
        m_draft.priceText = formatListingPrice(*m_property.listingPrice);
    if (m_draft.currencyCode.isEmpty()) {
        m_draft.currencyCode = m_services.baseCurrency.trimmed().toUpper();
        if (m_draft.currencyCode.isEmpty())
            m_draft.currencyCode = QStringLiteral("ETB");
    }
    build();
    if (m_services.cubit)
        connect(m_services.cubit.get(), &core::ControllerBase::stateChanged, this, [this] { render(); });
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this, [this] {
        // Labels are set when the widgets are made, so a new language needs a rebuild. render then
        // restores the controller's state on the new widgets, and false keeps it from announcing
        // an old notice again.
        build();
        render(false);
        layoutForWidth();
    });
    render();
}

QString PublicListingForm::text(const char *key) const
{
    return m_services.text(QString::fromLatin1(key));
}

void PublicListingForm::build()
{
    // Built again for a new language, from the draft.
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    // A widget can hold just one layout, so the old one has to go before a new one is installed.
    // Its child widgets were deleted first because a layout doesn't own the widgets it arranges.
    delete layout();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The introduction: whether the property is public, and what publishing shares.
    // The status chip: a globe and "Published" in the primary container's colours, else a lock and
    // "Private" in neutral ones.
    m_statusChip = new QFrame;
    m_statusChip->setObjectName(QStringLiteral("public-listing-status-chip"));
    auto *chip = new QHBoxLayout(m_statusChip);
    chip->setContentsMargins(10, 4, 12, 4);
    chip->setSpacing(6);
    m_statusIcon = new QLabel(m_statusChip);
    QFont iconFont(core::KitIcon::family());
    iconFont.setPixelSize(16);
    m_statusIcon->setFont(iconFont);
    chip->addWidget(m_statusIcon);
    m_status = new QLabel(m_statusChip);
    m_status->setObjectName(QStringLiteral("public-listing-status"));
    m_status->setFont(core::KitTheme::current().text.labelLarge.withWeight(700).font());
    chip->addWidget(m_status);
    column->addWidget(m_statusChip, 0, Qt::AlignLeft);
    column->addWidget(bodyText(text("publicListingExplanation")));

    // The property: its preview, the market type and the condition.
    auto *propertyCard
        = new SectionCard(text("propertyDetails"), QStringLiteral("public-listing-property-section"));
    auto *name = new QLabel(m_property.propertyName);
    name->setWordWrap(true);
    core::followTextLook(
        name, [](const Theme &th) { return th.text.titleMedium.withWeight(700); },
        [](const Theme &th) { return th.scheme.onSurface; });
    propertyCard->body()->addWidget(name);
    QStringList path;
    // The names run from the property itself up to its topmost ancestor, for example "Flat 3 •
    // Floor 1 • Tower".
    for (const properties::Property &entry : m_leafFirst)
        path << entry.propertyName;
    propertyCard->body()->addWidget(bodyText(path.join(QStringLiteral(" • "))));
    if (const std::optional<QString> address = resolvedAddress(m_leafFirst))
        propertyCard->body()->addWidget(bodyText(*address));
    m_marketType = choice(QStringLiteral("public-listing-market-type"), text("propertyTypeOptional"));
    // The -1 marks "not set" for chosen and select, and as the first entry it is also where select
    // lands for an unknown value.
    m_marketType->addItem(text("notSet"), -1);
    for (core::MarketPropertyType type : {core::MarketPropertyType::house,
             core::MarketPropertyType::apartment, core::MarketPropertyType::commercial,
             core::MarketPropertyType::office, core::MarketPropertyType::warehouse,
             core::MarketPropertyType::land, core::MarketPropertyType::mixedUse})
        m_marketType->addItem(core::MarketPropertyTypeHelper::localizedName(type), int(type));
    select(m_marketType, m_draft.marketType);
    connect(m_marketType, &QComboBox::activated, this,
        [this] { m_draft.marketType = chosen<core::MarketPropertyType>(m_marketType); });
    propertyCard->body()->addWidget(bodyText(text("propertyTypeOptional")));
    propertyCard->body()->addWidget(m_marketType);
    m_condition = choice(QStringLiteral("public-listing-condition"), text("propertyConditionOptional"));
    m_condition->addItem(text("notSet"), -1);
    for (core::AssetCondition c : conditionOrder)
        m_condition->addItem(m_services.text(core::translationKey(c)), int(c));
    select(m_condition, m_draft.condition);
    connect(m_condition, &QComboBox::activated, this, [this] {
        m_draft.condition = chosen<core::AssetCondition>(m_condition);
        // activated is also emitted when the user picks the entry that is already current, so that
        // counts as a change too. The flag makes buildPublishRequest send the current time, and
        // stops a loaded listing from replacing the choice.
        m_draft.conditionChanged = true;
    });
    propertyCard->body()->addWidget(bodyText(text("propertyConditionOptional")));
    propertyCard->body()->addWidget(m_condition);

    // The listing: purpose, price and currency, rent period.
    auto *listingCard
        = new SectionCard(text("listingDetails"), QStringLiteral("public-listing-pricing-section"));
    m_missing = bodyText(QString(), [](const Theme &th) { return th.scheme.error; });
    m_missing->setObjectName(QStringLiteral("public-listing-missing"));
    listingCard->body()->addWidget(m_missing);
    m_purpose = choice(QStringLiteral("public-listing-purpose"), text("listingPurpose"));
    m_purpose->addItem(text("notSet"), -1);
    for (core::PropertyListingPurpose p :
        {core::PropertyListingPurpose::rent, core::PropertyListingPurpose::sale})
        m_purpose->addItem(m_services.text(core::translationKey(p)), int(p));
    select(m_purpose, m_draft.purpose);
    connect(m_purpose, &QComboBox::activated, this, [this] {
        m_draft.purpose = chosen<core::PropertyListingPurpose>(m_purpose);
        // Records that the purpose is the user's own, even if they chose "not set", so that
        // takeOverListing leaves it alone.
        m_userPurpose = true;
        refreshRequirements();
    });
    listingCard->body()->addWidget(bodyText(text("listingPurpose")));
    listingCard->body()->addWidget(m_purpose);

    core::CraftedTextFormField::Options priceOptions;
    priceOptions.labelText = text("rentPrice");
    priceOptions.hintText = QStringLiteral("0");
    priceOptions.prefixIcon = 0xe227;
    priceOptions.initialValue = m_draft.priceText;
    // Allows digits and commas, at most one decimal point and up to two digits after it:
    // "1,250.75" fits, "1.255" and "-5" don't. The pattern also admits texts without a value, such
    // as "," or ".", which hasValidPriceText rejects.
    priceOptions.inputPattern = QStringLiteral("[0-9,]*[.]?[0-9]{0,2}");
    m_price = new core::CraftedTextFormField(priceOptions);
    m_price->setObjectName(QStringLiteral("public-listing-price"));
    // Keeps the draft in step with the typed text and rechecks the requirements at once, so the
    // error goes away as soon as the price is valid.
    connect(m_price, &core::CraftedTextFormField::textChanged, this, [this](const QString &typed) {
        m_draft.priceText = typed;
        m_userPrice = true;
        refreshRequirements();
    });
    core::CraftedDropdownOptions currencyOptions;
    currencyOptions.mode = core::DropdownMode::search;
    // The label callback outlives this method, so it shares ownership of the table instead of
    // referring to a local one.
    auto labels = std::make_shared<QHash<QString, QString>>();
    for (const core::Currency &currency : availableCurrencies(m_services.currencies, m_draft.currencyCode)) {
        currencyOptions.items << currency.code;
        QStringList parts {currency.name, currency.code};
        if (!currency.symbol.trimmed().isEmpty())
            parts << currency.symbol;
        labels->insert(currency.code, parts.join(u' '));
    }
    currencyOptions.value = m_draft.currencyCode;
    // Entries read as name, code and symbol, the symbol left out when blank. A code without a
    // label is shown as it is.
    currencyOptions.listItemLabel = [labels](const QVariant &value) -> std::optional<QString> {
        return labels->value(value.toString(), value.toString());
    };
    // The closed field shows just the code, which fits its narrow width beside the price.
    currencyOptions.triggerLabel
        = [](const QVariant &value) -> std::optional<QString> { return value.toString(); };
    currencyOptions.fillWidth = true;
    currencyOptions.label = text("currency");
    currencyOptions.onChanged = [this](const QVariant &value) {
        // A cleared selection is ignored: the draft keeps its last currency, since a request needs
        // one.
        if (!value.isValid())
            return;
        m_draft.currencyCode = value.toString();
        m_userCurrency = true;
    };
    m_currency = new core::CraftedDropdownField(currencyOptions);
    m_currency->setObjectName(QStringLiteral("public-listing-currency"));
    m_currency->setCaption(text("currency"));
    m_currency->setFixedWidth(190);
    m_priceRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_priceRow->setSpacing(10);
    m_priceRow->addWidget(m_price, 1);
    m_priceRow->addWidget(m_currency, 0, Qt::AlignTop);
    listingCard->body()->addLayout(m_priceRow);
    m_periodBox = new QWidget;
    auto *periodColumn = new QVBoxLayout(m_periodBox);
    periodColumn->setContentsMargins(0, 0, 0, 0);
    m_period = choice(QStringLiteral("public-listing-rent-period"), text("rentPeriod"));
    // There is no "not set" entry because a rent has to have a period; month is the fallback where
    // none is known.
    for (core::RentPeriod p :
        {core::RentPeriod::day, core::RentPeriod::week, core::RentPeriod::month, core::RentPeriod::year})
        m_period->addItem(m_services.text(core::translationKey(p)), int(p));
    select(m_period, std::optional(m_draft.rentPeriod));
    connect(m_period, &QComboBox::activated, this, [this] {
        m_draft.rentPeriod = chosen<core::RentPeriod>(m_period).value_or(core::RentPeriod::month);
        m_userPeriod = true;
    });
    periodColumn->addWidget(bodyText(text("rentPeriod")));
    periodColumn->addWidget(m_period);
    listingCard->body()->addWidget(m_periodBox);

    // What the public reads, and how to reach the landlord.
    auto *descriptionCard
        = new SectionCard(text("description"), QStringLiteral("public-listing-description-section"));
    core::CraftedTextFormField::Options descriptionOptions;
    descriptionOptions.labelText = text("publicListingDescription");
    descriptionOptions.hintText = text("publicListingDescription");
    descriptionOptions.minLines = 4;
    descriptionOptions.maxLines = 4;
    descriptionOptions.maxLength = 1000;
    descriptionOptions.initialValue = m_draft.description;
    m_description = new core::CraftedTextFormField(descriptionOptions);
    m_description->setObjectName(QStringLiteral("public-listing-description"));
    connect(m_description, &core::CraftedTextFormField::textChanged, this,
        [this](const QString &typed) { m_draft.description = typed; });
    descriptionCard->body()->addWidget(m_description);
    auto *contactCard = new SectionCard(
        text("publicListingContactDetails"), QStringLiteral("public-listing-contact-section"));
    m_phone = new QCheckBox(text("showPublicPhone"));
    m_phone->setObjectName(QStringLiteral("public-listing-show-phone"));
    // Set before the signal is connected, so restoring the draft's value doesn't run the handler
    // that writes it.
    m_phone->setChecked(m_draft.showPhone);
    connect(m_phone, &QCheckBox::toggled, this, [this](bool on) { m_draft.showPhone = on; });
    m_email = new QCheckBox(text("showPublicEmail"));
    m_email->setObjectName(QStringLiteral("public-listing-show-email"));
    m_email->setChecked(m_draft.showEmail);
    connect(m_email, &QCheckBox::toggled, this, [this](bool on) { m_draft.showEmail = on; });
    contactCard->body()->addWidget(m_phone);
    contactCard->body()->addWidget(m_email);

    m_columns = new QBoxLayout(QBoxLayout::LeftToRight);
    m_columns->setObjectName(QStringLiteral("public-listing-form-columns"));
    m_columns->setSpacing(14);
    auto *left = new QVBoxLayout;
    left->setSpacing(12);
    left->addWidget(propertyCard);
    left->addWidget(listingCard);
    left->addStretch();
    auto *right = new QVBoxLayout;
    right->setSpacing(12);
    right->addWidget(descriptionCard);
    right->addWidget(contactCard);
    right->addStretch();
    m_columns->addLayout(left, 3);
    m_columns->addLayout(right, 2);
    column->addLayout(m_columns);

    // The actions, with a failure's text above them.
    m_message = bodyText(QString(), [](const Theme &th) { return th.scheme.error; });
    m_message->setObjectName(QStringLiteral("public-listing-message"));
    column->addWidget(m_message);
    const Theme &th = core::KitTheme::current();
    core::TileActionButton::Options publishOptions;
    publishOptions.label = text("listPublicly");
    publishOptions.icon = globeIcon;
    // The button's colours are read from the current theme while the form is being built and
    // passed in as fixed values.
    publishOptions.backgroundColor = th.scheme.primary;
    publishOptions.labelColor = th.scheme.onPrimary;
    publishOptions.iconColor = th.scheme.onPrimary;
    publishOptions.showBorder = false;
    publishOptions.fullWidth = true;
    publishOptions.height = 46;
    publishOptions.fontWeight = 700;
    m_publish = new core::TileActionButton(publishOptions);
    m_publish->setObjectName(QStringLiteral("public-listing-publish"));
    connect(m_publish, &QAbstractButton::clicked, this, [this] { publish(); });
    core::TileActionButton::Options unpublishOptions;
    unpublishOptions.label = text("unlistPublicly");
    unpublishOptions.icon = globeOffIcon;
    unpublishOptions.fullWidth = true;
    unpublishOptions.height = 46;
    m_unpublish = new core::TileActionButton(unpublishOptions);
    m_unpublish->setObjectName(QStringLiteral("public-listing-unpublish"));
    connect(m_unpublish, &QAbstractButton::clicked, this, [this] { unpublish(); });
    m_actions = new QBoxLayout(QBoxLayout::LeftToRight);
    m_actions->setSpacing(10);
    m_actions->addWidget(m_unpublish, 1);
    m_actions->addWidget(m_publish, 2);
    column->addLayout(m_actions);
    // Sets the texts and visibility that depend on the draft, such as the price caption and the
    // period box, which were left at their defaults above.
    refreshRequirements();
}

void PublicListingForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutForWidth();
}

// Chooses the direction of the columns, the price row and the actions from the form's current
// width. It runs on resize, after a rebuild and from render, because the result also depends on
// whether unlisting is offered.
void PublicListingForm::layoutForWidth()
{
    const bool twoColumns = width() >= twoColumnsFrom;
    // On a narrow footer the unlisting stands above the publishing, each the whole width.
    const bool stackActions = !m_unpublish->isHidden() && width() < stackedActionsBelow;
    // isHidden tells whether the button was hidden explicitly. isVisible would be false for the
    // button as long as the form itself isn't shown, and so would give the wrong layout before
    // opening.
    m_actions->setDirection(stackActions ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_actions->setSpacing(stackActions ? 8 : 10);
    m_columns->setDirection(twoColumns ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // The listing card's width: three parts of five beside the description, the whole width alone.
    const int listingWidth = twoColumns ? (width() - 14) * 3 / 5 : width();
    // The 28 are the card's left and right margins of 14. At a width of 900 the card gets 886 * 3
    // / 5 = 531, leaving 503, so price and currency stand side by side. At 450 there is one column
    // and 422 are left, less than 430, so they are stacked.
    const bool stacked = listingWidth - 28 < priceRowFrom;
    m_priceRow->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // A fixed width sets both the minimum and the maximum, so both have to be released before the
    // currency field can take the whole row.
    if (stacked) {
        m_currency->setMinimumWidth(0);
        m_currency->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        m_currency->setFixedWidth(190);
    }
}

// Shows what the draft still lacks and adapts the price and period inputs to the purpose. Called
// after changes to purpose or price, and before publishing, so the hints match what
// buildPublishRequest will accept.
void PublicListingForm::refreshRequirements()
{
    const QStringList missing = missingRequirements(m_draft, m_services.text);
    m_missing->setVisible(!missing.isEmpty());
    m_missing->setText(
        text("completeBeforePublishing") + QStringLiteral(": ") + missing.join(QStringLiteral(", ")));
    const bool sale = m_draft.purpose == core::PropertyListingPurpose::sale;
    m_price->setCaption(text(sale ? "salePrice" : "rentPrice"));
    m_price->setErrorText(hasValidPriceText(m_draft.priceText)
            ? std::nullopt
            : std::optional<QString>(text("listingPriceRequired")));
    // Hidden for a sale and also while no purpose is chosen.
    m_periodBox->setVisible(m_draft.purpose == core::PropertyListingPurpose::rent);
}

// Fills the form from the loaded listing without overriding what the user or the property already
// supplies. Description and contact choices are taken over directly, because the property brings
// no values for them; the other fields are filled just where there is a gap.
void PublicListingForm::takeOverListing(const PublicListing &listing)
{
    // Set first so that render applies the listing once. Later states, such as the one after a
    // publish, then leave the user's inputs as they are.
    m_listingApplied = true;
    m_draft.description = listing.description.value_or(QString());
    m_description->setText(m_draft.description);
    if (!m_userPurpose && !m_draft.purpose) {
        m_draft.purpose = listing.listingPurpose;
        select(m_purpose, m_draft.purpose);
    }
    // The draft's price text isn't assigned here but left to the field's textChanged handler. That
    // handler also raises m_userPrice, so the flag is put back afterwards: this text comes from
    // the listing, not from typing.
    if (!m_userPrice && !hasValidPriceText(m_draft.priceText) && listing.price > 0) {
        const bool user = m_userPrice;
        m_price->setText(formatListingPrice(listing.price));
        m_userPrice = user;
    }
    // The property is tested rather than the draft, because the draft has held a fallback code
    // since construction and would never look empty.
    if (!m_userCurrency && upperTrimmed(m_property.listingCurrencyCode).isEmpty()) {
        m_draft.currencyCode = listing.currencyCode.trimmed().toUpper();
        m_currency->setValue(m_draft.currencyCode);
    }
    // As with the currency, the draft's month may be a mere default, so the property decides
    // whether the listing's period is used.
    if (!m_userPeriod && !m_property.rentPeriod) {
        m_draft.rentPeriod = listing.rentPeriod.value_or(core::RentPeriod::month);
        select(m_period, std::optional(m_draft.rentPeriod));
    }
    // The listing may hold the condition as an enum name or as its label in the current language,
    // so both are compared. Text that matches neither leaves the condition unset, and select then
    // shows "not set".
    if (!m_draft.conditionChanged && !m_draft.condition && listing.propertyCondition) {
        const QString stored = listing.propertyCondition->trimmed();
        for (core::AssetCondition c : conditionOrder)
            if (!stored.isEmpty()
                && (stored == core::enumName(c) || stored == m_services.text(core::translationKey(c))))
                m_draft.condition = c;
        select(m_condition, m_draft.condition);
    }
    m_draft.showPhone = listing.showProfilePhone;
    m_draft.showEmail = listing.showProfileEmail;
    m_phone->setChecked(m_draft.showPhone);
    m_email->setChecked(m_draft.showEmail);
    refreshRequirements();
}

// Brings the widgets in line with the controller's state; without a controller the initial state
// is used. With tell false a finished change isn't announced, which is needed when the widgets are
// redrawn for another reason than a new state.
void PublicListingForm::render(bool tell)
{
    const PublicListingState state = m_services.cubit ? m_services.cubit->state() : PublicListingState {};
    const bool busy
        = state.status == PublicListingLoadStatus::loading || state.status == PublicListingLoadStatus::saving;
    if (state.listing && !m_listingApplied)
        takeOverListing(*state.listing);
    // A listing that exists but isn't active counts as private: the form then offers publishing
    // and hides the unlisting button.
    const bool active = state.listing && state.listing->isActive;
    m_status->setText(text(active ? "publicListingPublishedStatus" : "publicListingPrivateStatus"));
    m_status->setProperty("published", active);
    const Theme &th = core::KitTheme::current();
    const QRgb chipFill = active ? th.scheme.primaryContainer : th.scheme.surfaceContainerHighest;
    const QRgb chipText = active ? th.scheme.onPrimaryContainer : th.scheme.onSurfaceVariant;
    // The length of 1 is required because the pointer refers to a single character without a
    // terminating zero.
    m_statusIcon->setText(QString::fromUcs4(active ? &globeIcon : &lockIcon, 1));
    m_statusChip->setStyleSheet(QStringLiteral(
        "QFrame#public-listing-status-chip { background: %1; border-radius: 14px; } QLabel { color: %2; }")
                                    .arg(cssColor(chipFill), cssColor(chipText)));
    m_publish->setLabel(text(active ? "updatePublicListing" : "listPublicly"));
    m_publish->setLoading(busy);
    m_unpublish->setVisible(active);
    m_unpublish->setDisabled(busy);
    // Called after the unlisting button was shown or hidden, since its visibility decides whether
    // the actions are stacked.
    layoutForWidth();
    // The inputs are locked while a call runs, so the draft can't drift from the request being
    // saved or be edited just before a loaded listing fills it.
    for (QWidget *input : {static_cast<QWidget *>(m_marketType), static_cast<QWidget *>(m_condition),
             static_cast<QWidget *>(m_purpose), static_cast<QWidget *>(m_period),
             static_cast<QWidget *>(m_price), static_cast<QWidget *>(m_currency),
             static_cast<QWidget *>(m_description), static_cast<QWidget *>(m_phone),
             static_cast<QWidget *>(m_email)})
        input->setEnabled(!busy);
    m_message->setVisible(state.message.has_value());
    m_message->setText(state.message.value_or(QString()));
    // The controller keeps the notice until its next operation starts, so a notice is passed on
    // only in the ready state that ends a change.
    if (tell && state.notice && state.status == PublicListingLoadStatus::ready) {
        const QString said = *state.notice == PublicListingNotice::published
            ? m_services.text(QStringLiteral("publicListingPublishedMessage"))
                  .replace(QStringLiteral("{siteName}"), m_services.siteName)
            : text("publicListingUnpublishedMessage");
        emit notice(said);
    }
}

// Returns true when a publish was started, not when it succeeded. The outcome arrives later as a
// controller state, which render turns into a notice or an error text.
bool PublicListingForm::publish()
{
    refreshRequirements();
    // The time is taken at the click, since it may become the request's sourceUpdatedAt.
    const std::optional<PublishPublicListingRequest> request
        = buildPublishRequest(m_property, m_leafFirst, m_draft, m_services.now());
    if (!request || !m_services.cubit)
        return false;
    m_services.cubit->publish(*request);
    return true;
}

// Needs no valid draft: withdrawing depends on the property's id alone, so missing requirements
// don't block it.
void PublicListingForm::unpublish()
{
    if (m_services.cubit && m_property.propertyId)
        m_services.cubit->unpublish(*m_property.propertyId);
}

namespace {

// The stored row under the form's values: the listing, pictures, owners and terms are the store's.
properties::Property mergedDraft(const properties::Property &stored, const properties::Property &given)
{
    // Fields not assigned below keep their stored values, among them isPubliclyListed and
    // propertyPictureUrls. The assigned ones are taken even when empty, so a value cleared by the
    // caller is cleared in the result too.
    properties::Property merged = stored;
    merged.propertyName = given.propertyName;
    merged.propertyArea = given.propertyArea;
    merged.bedroomCount = given.bedroomCount;
    merged.bathroomCount = given.bathroomCount;
    merged.propertyAddress = given.propertyAddress;
    merged.propertyCondition = given.propertyCondition;
    merged.listingPurpose = given.listingPurpose;
    merged.listingPrice = given.listingPrice;
    merged.listingCurrencyCode = given.listingCurrencyCode;
    merged.rentPeriod = given.rentPeriod;
    merged.marketPropertyType = given.marketPropertyType;
    return merged;
}

// Without an earlier row there is nothing to compare with, and the row counts as changed. Other
// fields are left out on purpose of the comparison: a changed name alone gives false, a changed
// isPubliclyListed gives true.
bool listingFieldsChanged(
    const std::optional<properties::Property> &before, const properties::Property &after)
{
    return !before || before->marketPropertyType != after.marketPropertyType
        || before->propertyCondition != after.propertyCondition
        || before->listingPurpose != after.listingPurpose || before->listingPrice != after.listingPrice
        || before->listingCurrencyCode != after.listingCurrencyCode || before->rentPeriod != after.rentPeriod
        || before->isPubliclyListed != after.isPubliclyListed;
}

} // namespace

// Opens the sheet for a property that has an id, if publishing is permitted and a controller is
// given. Otherwise it returns without opening anything, and onClosed isn't called. An absent
// mayPublish function counts as not permitted.
void showPublicListingSheet(QWidget *from, properties::Property property,
    std::vector<properties::Property> hierarchy, PublicListingSheetServices services,
    std::function<void(std::optional<properties::Property>)> onClosed)
{
    if (!property.propertyId || property.propertyId->isEmpty() || !services.mayPublish
        || !services.mayPublish() || !services.cubit)
        return;
    const QString id = *property.propertyId;
    // This snapshot has two uses: it is the base for the merge below, and on closing it is what
    // the stored row is compared with. Without a reader it stays empty and the caller's property
    // is used unmerged.
    const std::optional<properties::Property> before
        = services.readStored ? services.readStored(id) : std::nullopt;
    if (before)
        property = mergedDraft(*before, property);
    bool placed = false;
    // The hierarchy must hold the merged property too, so an entry with its id is replaced, and
    // the property is added if there was none. leafFirstHierarchy builds its own order, so the
    // place at the end doesn't matter.
    for (properties::Property &entry : hierarchy)
        if (entry.propertyId == property.propertyId) {
            entry = property;
            placed = true;
        }
    if (!placed)
        hierarchy.push_back(property);
    // Copied before services is moved into the form, since the callbacks below still need them;
    // after the move the members can't be relied on.
    auto text = services.text;
    auto readStored = services.readStored;
    std::shared_ptr<PublicListingCubit> cubit = services.cubit;
    auto *form = new PublicListingForm(property, std::move(hierarchy), std::move(services));
    core::CraftedModalOptions options;
    options.title = text(QStringLiteral("publicListingTitle"));
    options.titleIcon = core::ModalTitleIcon {globeIcon, std::nullopt, std::nullopt};
    options.maxWidth = 1100;
    options.padding = QMargins(16, 12, 16, 16);
    // The lambda holds its own share of the controller, so closing it is valid even if the form is
    // already gone. The row is read again rather than taken from the form, because the stored row
    // is what counts. onClosed receives nullopt if nothing relevant changed or the row can't be
    // read.
    options.onDismissed = [cubit, readStored, id, before, onClosed]() mutable {
        cubit->close();
        const std::optional<properties::Property> after = readStored ? readStored(id) : std::nullopt;
        if (onClosed)
            onClosed(after && listingFieldsChanged(before, *after) ? after : std::nullopt);
    };
    core::CraftedModal *modal = core::showCraftedModalBottomSheet(from, form, options);
    // The title follows a change of language like the form below it.
    QPointer<QWidget> surface = modal ? modal->surface() : nullptr;
    QObject::connect(
        &LocaleSettings::instance(), &LocaleSettings::translationsChanged, form, [surface, text] {
            if (!surface)
                return;
            const QString title = text(QStringLiteral("publicListingTitle"));
            // The title may be a plain label, an elided text or the label of a bottom sheet,
            // depending on how the modal was built, so each form is looked for and updated.
            for (QLabel *label : surface->findChildren<QLabel *>(QStringLiteral("title")))
                label->setText(title);
            for (core::ElidedText *label : surface->findChildren<core::ElidedText *>(QStringLiteral("title")))
                label->setText(title);
            if (auto *sheet = qobject_cast<core::CraftedBottomSheet *>(surface.data());
                sheet && sheet->titleLabel())
                sheet->titleLabel()->setText(title);
            surface->setAccessibleName(title);
        });
    // The toast is shown on the widget that opened the sheet, which may be destroyed while the
    // sheet is open; the guarded pointer then drops the message.
    QPointer<QWidget> opener(from);
    QObject::connect(form, &PublicListingForm::notice, form, [opener](const QString &message) {
        if (opener)
            core::CraftedToast::show(opener, message);
    });
    // Started last, when the form already listens to the controller and the notice is connected,
    // so the loading state and its result both reach the sheet.
    cubit->load(id);
}

} // namespace public_listing

#pragma once

#include "core/broadcast.h"
#include "core/enums.h"
#include "core/service/currency_exchange_service.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

namespace core {

class CraftedDropdownField;

// Builds its content from the width it gets and keeps it while the width stays the same.
class WidthCachedLayoutBuilder : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget *(int width)>;
    explicit WidthCachedLayoutBuilder(Builder builder, QWidget *parent = nullptr);
    // Drops the content; the next layout builds it again.
    void invalidate();
    QWidget *content() const { return m_content; }
    int builds() const { return m_builds; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void ensure(int width);
    Builder m_builder;
    QPointer<QWidget> m_content;
    std::optional<int> m_width;
    int m_builds = 0;
};

// Hides a heavy tab body while its shell tab is not the current one or a page is pushed over the
// shell, without destroying it: hidden, it is neither laid out nor painted and comes back as it was.
class HeavyContentOptimizer : public QWidget {
    Q_OBJECT
public:
    // `routeIsCurrent` tells whether the route that holds this view is the top one; a pushed page
    // is then not over it.
    HeavyContentOptimizer(
        int tabIndex, QWidget *child, std::function<bool()> routeIsCurrent = {}, QWidget *parent = nullptr);
    bool contentVisible() const { return m_visible; }
    void refresh();

private:
    int m_tabIndex;
    QWidget *m_child;
    std::function<bool()> m_routeIsCurrent;
    bool m_visible = true;
    Subscription m_subscription;
};

// The empty state of a property list level: its animation, a title and a message.
class NoPropertyMessage : public QWidget {
    Q_OBJECT
public:
    explicit NoPropertyMessage(std::optional<PropertyType> level, QWidget *parent = nullptr);
    static QString animationAsset(std::optional<PropertyType> level);
    static std::pair<QString, QString> textKeys(std::optional<PropertyType> level);
};

namespace MarketPropertyTypeHelper {
QString localizedName(MarketPropertyType type);
char32_t icon(std::optional<MarketPropertyType> type);
} // namespace MarketPropertyTypeHelper

// The dropdown of a listing's kind: the seven kinds in order and "Not Set" for none.
CraftedDropdownField *marketPropertyTypeDropdown(std::optional<MarketPropertyType> value,
    std::function<void(std::optional<MarketPropertyType>)> onChanged, bool enabled = true,
    bool floatingLabel = false, bool showOptionalNote = false,
    std::optional<QRgb> borderColor = std::nullopt);

// An amount in the base currency shown in the user's display currency, computed once per amount and
// currency pair; a result that arrives after a newer computation started is dropped.
class CurrencyAmountBuilder : public QWidget {
    Q_OBJECT
public:
    struct Pending { };
    struct Failed {
        QString message;
    };
    using Outcome = std::variant<Pending, QString, Failed>;
    using Builder = std::function<QWidget *(const Outcome &)>;
    using Formatter = std::function<QCoro::Task<QString>(double, CurrencyDisplaySettings)>;

    // Inside a loading skeleton the placeholder text shows and nothing is computed.
    CurrencyAmountBuilder(double amount, CurrencyDisplaySettings settings, Formatter format, Builder builder,
        bool insideSkeleton = false, QWidget *parent = nullptr);
    static QString skeletonText() { return QStringLiteral("12,500"); }
    static Formatter serviceFormatter(CurrencyExchangeService &service);

    void setAmount(double amount);
    void setSettings(const CurrencyDisplaySettings &settings);
    int computations() const { return m_computations; }
    const Outcome &outcome() const { return m_outcome; }

private:
    void recompute();
    QCoro::Task<> run(int generation, double amount, CurrencyDisplaySettings settings);
    void show(const Outcome &outcome);

    double m_amount;
    CurrencyDisplaySettings m_settings;
    Formatter m_format;
    Builder m_builder;
    bool m_insideSkeleton;
    int m_generation = 0;
    int m_computations = 0;
    Outcome m_outcome;
    QPointer<QWidget> m_view;
};

} // namespace core

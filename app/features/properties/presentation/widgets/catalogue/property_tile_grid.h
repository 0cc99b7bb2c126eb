#pragma once

#include "features/properties/presentation/models/property_catalogue_list_model.h"
#include "features/properties/presentation/widgets/catalogue/catalogue_grid_layout.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>

#include <functional>
#include <map>
#include <vector>

class QPushButton;

namespace catalogue {

// The cards of a catalogue level in a grid of fixed-height cells, or grouped under the path of
// their parent for search and filter results. Only the cards near the visible rows exist as
// widgets; the next keyset page is read when less than 700 pixels remain below them. Arrow keys
// move between cards, scrolling as needed.
class PropertyTileGrid final : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int loadAheadPx = 700;
    // The places of the ad view and of the card shown while the next page loads.
    static constexpr int adRow = -1;
    static constexpr int loadingRow = -2;

    using CardFactory = std::function<QWidget *(int row, QWidget *parent)>;
    using HeaderFactory = std::function<QWidget *(const CatalogueSection &section, QWidget *parent)>;
    // The placeholder card of a plain level while its next page loads, of the level's card type.
    using LoadingCardFactory = std::function<QWidget *(core::PropertyType type, QWidget *parent)>;

    // The model must outlive the grid.
    explicit PropertyTileGrid(PropertyCatalogueListModel &model, QWidget *parent = nullptr);
    ~PropertyTileGrid() override;

    void setCardFactory(CardFactory factory) { m_cardFactory = std::move(factory); }
    void setHeaderFactory(HeaderFactory factory) { m_headerFactory = std::move(factory); }
    void setLoadingCardFactory(LoadingCardFactory factory) { m_loadingFactory = std::move(factory); }
    // The placeholder card shown now, if any.
    QWidget *loadingCard() const
    {
        return m_loadingCard && m_loadingCard->isVisible() ? m_loadingCard : nullptr;
    }
    void setStyle(core::PropertyCardStyle style);
    // A plain level: top level or not. Grouped: the results under the path of their parent.
    void setMode(bool topLevel, bool grouped);
    void setHierarchies(QHash<QString, std::vector<properties::PropertyModel>> hierarchies);
    bool isGrouped() const { return m_grouped; }
    const QHash<QString, std::vector<properties::PropertyModel>> &hierarchies() const
    {
        return m_hierarchies;
    }

    // A promotion shown as the first cell of the level (of the first group of results), or none;
    // the grid takes the view over.
    void setAdView(QWidget *view);
    QWidget *adView() const { return m_adView; }
    // Builds every card again (a selection mode or access change).
    void rebuildCards();
    // The card of a loaded row, made and scrolled into view.
    QWidget *showRow(int row);
    // The cards that exist now, in row order.
    std::vector<QWidget *> cards() const;
    const std::vector<CatalogueSection> &sections() const { return m_sections; }
    int contentHeight() const { return m_contentHeight; }
    QPushButton *loadMoreButton() const { return m_loadMore; }
    // The controls Tab stops at, line by line: each card followed by its own controls.
    std::vector<QWidget *> tabStops() const;

signals:
    // The lines were laid out again (rows, width or mode changed).
    void laidOut();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    struct Line {
        enum class Kind { header, cards, footer } kind = Kind::cards;
        int y = 0;
        int height = 0;
        int section = -1;
        std::vector<int> rows;
        int columns = 1;
        int margin = 14;
    };

    void relayout();
    void placeVisible();
    void clearWidgets();
    // The cards of rows first..last go (made again when placed).
    void dropCards(int first, int last);
    void maybeFetchMore();
    QWidget *cardAt(int row);
    void moveFocus(int row, int key);
    int lineOfRow(int row) const;

    PropertyCatalogueListModel &m_model;
    CardFactory m_cardFactory;
    HeaderFactory m_headerFactory;
    LoadingCardFactory m_loadingFactory;
    QPointer<QWidget> m_loadingCard;
    core::PropertyType m_loadingType = core::PropertyType::site;
    core::PropertyCardStyle m_style = core::PropertyCardStyle::overlay;
    bool m_topLevel = true;
    bool m_grouped = false;
    QHash<QString, std::vector<properties::PropertyModel>> m_hierarchies;
    std::vector<CatalogueSection> m_sections;
    std::vector<Line> m_lines;
    QHash<int, int> m_rowLine;
    int m_contentHeight = 0;
    std::map<int, QPointer<QWidget>> m_cards;
    std::map<int, QPointer<QWidget>> m_headers;
    QPointer<QWidget> m_adView;
    QWidget *m_footer = nullptr;
    QPushButton *m_loadMore = nullptr;
    bool m_relayoutPending = false;
    bool m_fillingAhead = false;
    bool m_aheadPending = false;
    bool m_closing = false; // the cards go before the members they are filtered with
};

} // namespace catalogue

#pragma once

#include "features/properties/domain/property_record_kind.h"
#include "features/properties/presentation/widgets/cards/property_tile_inputs.h"
#include "features/properties/presentation/widgets/catalogue/catalogue_grid_layout.h"
#include "read_model/rows/pms_property_records.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace core {
class AppSkeleton;
} // namespace core

namespace catalogue {

// How the placeholder cards are arranged.
enum class PropertySkeletonLayout { grid };
// "PropertySkeletonLayout." and the value's name.
QString toString(PropertySkeletonLayout layout);

// The placeholder rows of the records page while it reads: three records of one placeholder
// property ("loading-property-" and the index), owners for the owners kind and expenses or issues
// otherwise, the third one resolved.
struct PropertyRecordLoadingData {
    static std::vector<pms::PropertyRecordRow> rows(PropertyRecordKind kind, int index);
};

// The placeholder card at an index: the real card over a placeholder row of the type, occupied,
// with a placeholder tenant and actions that do nothing.
class PropertyCatalogueLoadingCard final : public QWidget {
    Q_OBJECT
public:
    PropertyCatalogueLoadingCard(
        int index, core::PropertyType type, properties::PropertyTileLook look, QWidget *parent = nullptr);
    // The placeholder row of the index and type.
    static pms::PropertyCatalogueReadRow placeholderRow(int index, core::PropertyType type);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_tile;
};

// Placeholder cards of a level under a shimmer, in the cells the level will use, while it has no
// rows yet.
class PropertyCatalogueSkeleton final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // None: the skeleton's own cells (see cellFor).
        std::optional<CatalogueCell> gridLayout;
        core::PropertyType propertyType = core::PropertyType::site;
        int itemCount = 6;
        PropertySkeletonLayout layout = PropertySkeletonLayout::grid;
        int modernCellHeight = 480;
        int modernCellExtent = 460;
        bool operator==(const Options &) const = default;
    };

    explicit PropertyCatalogueSkeleton(QWidget *parent = nullptr);

    // Shows the placeholder cards of `options`; those of the last few options stay made, so going
    // back and forth between levels makes none anew.
    void build(const Options &options, properties::PropertyTileLook look);
    // The cards made so far go (their texts or theme changed); the next build makes them anew.
    void forgetBuilt();
    const Options &options() const { return m_options; }
    // The cell used: the grid layout given, or by the card style and the window's width.
    static CatalogueCell cellFor(const Options &options, core::PropertyCardStyle style, bool wideWindow);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    struct Built {
        Options options;
        properties::PropertyTileLook look;
        std::vector<core::AppSkeleton *> cards;
    };

    Options m_options;
    properties::PropertyTileLook m_look {core::PropertyCardStyle::overlay, true};
    std::vector<core::AppSkeleton *> m_cards;
    std::vector<Built> m_built; // the most recently shown first
};

// The property details page while its property is read: the page's content as placeholder shapes
// under a shimmer, named "Loading content" for a screen reader.
class PropertyDetailsSkeleton final : public QWidget {
    Q_OBJECT
public:
    // `child` is the page's content with placeholder data; none: the form's own shapes.
    explicit PropertyDetailsSkeleton(QWidget *child = nullptr, QWidget *parent = nullptr);
    core::AppSkeleton *skeleton() const { return m_skeleton; }
    // The form's shapes: its title, then each field's label and box, at most 760 wide.
    static QWidget *placeholderForm();

private:
    core::AppSkeleton *m_skeleton;
};

} // namespace catalogue

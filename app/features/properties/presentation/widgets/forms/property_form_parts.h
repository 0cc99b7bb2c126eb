#pragma once

#include "features/properties/models/property_model.h"
#include "shared/lease_kit/lease_layout.h"

#include <QLabel>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace properties {

// The property form's sections in columns. From 900 of its own width, with an optional section
// given, the leading and details sections stand in the first column and the picture over the
// listing in the second; narrower, leading, details, listing and picture are stacked. Tab follows
// the sections as they read.
class PropertyFormColumns : public LeaseResponsiveWidget {
    Q_OBJECT
public:
    PropertyFormColumns(
        QWidget *leading, QWidget *details, QWidget *listing, QWidget *picture, QWidget *parent = nullptr);
    bool sideBySide() const { return m_sideBySide.value_or(false); }

protected:
    void relayout() override;

private:
    void place(bool sideBySide);
    QWidget *m_leading, *m_details, *m_listing, *m_picture;
    QWidget *m_first, *m_second;
    std::optional<bool> m_sideBySide;
};

// The chain from the top-level property down to `from` through the parent ids of `hierarchy`
// (a later record of an id replaces an earlier one); empty when `from` is not among them.
std::vector<PropertyModel> propertyAncestorChain(
    const std::vector<PropertyModel> &hierarchy, const std::optional<QString> &from);

// One scrolling row, at most 560 wide: a tree sign, then each ancestor's level icon and name with a
// chevron between them; a click or Space on one opens it.
QWidget *buildPropertyBreadcrumb(const std::vector<PropertyModel> &chain,
    std::function<void(const PropertyModel &)> onOpen, QWidget *parent);

} // namespace properties

namespace properties {

// A message in a rounded light-red box led by the error sign; hidden while empty.
class PropertyFormErrorBox : public QLabel {
    Q_OBJECT
public:
    explicit PropertyFormErrorBox(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The price and its currency: side by side from 430 of their width (the currency 190 wide at the
// end), the currency under the price when narrower.
class PropertyPriceRow : public QWidget {
    Q_OBJECT
public:
    PropertyPriceRow(QWidget *price, QWidget *currency, QWidget *parent = nullptr);
    bool sideBySide() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_currency;
};

} // namespace properties

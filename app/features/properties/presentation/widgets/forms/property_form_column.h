#pragma once

class QVBoxLayout;
class QWidget;

namespace properties {

// The property form's column on `page`: centred, at most 760 wide so that the fields keep a readable
// width on a wide window, 16 inside its edges. The column's widget is the layout's parentWidget().
QVBoxLayout *addPropertyFormColumn(QWidget *page, int spacing);

} // namespace properties

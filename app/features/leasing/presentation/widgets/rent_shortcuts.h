#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace leasing {

// The quick picks under a rent or payment-cycle field: a scrolling row of chips while the field
// holds no valid value, else one selected chip with the value that clears the field when tapped.
// The field is the state: refresh() after each of its changes.
class RentShortcutRow : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QList<int> values;
        std::function<QString(int)> labelOf;
        // What assistive technology reads for a chip; the label when empty.
        std::function<QString(int)> accessibleOf;
        // The text of the selected chip, or none while the field holds no valid value.
        std::function<std::optional<QString>()> selection;
        // A chip's value, or none when the selection was cleared.
        std::function<void(std::optional<int>)> onSelected;
        // Names the chips: "<prefix>-<value>", "<prefix>-selected".
        QString keyPrefix;
        char32_t icon = 0;
    };
    explicit RentShortcutRow(Options options, QWidget *parent = nullptr);
    void refresh();
    bool showsSelection() const { return m_showsSelection; }

private:
    Options m_options;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_content;
    bool m_showsSelection = false;
    std::optional<QString> m_shown;
    bool m_built = false;
};

// The choices of the two rows: rents 2,000 to 100,000 and cycles of 1 to 12 months.
namespace RentShortcuts {
const QList<int> &rentValues();
const QList<int> &cycleValues();
// A cycle typed as a whole number of 1 to 12 months.
std::optional<int> cycleOf(const QString &text);
} // namespace RentShortcuts

} // namespace leasing

#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace core {

// Says, above a form that holds unsaved input, that the record it edits was changed elsewhere, with
// a button that puts the stored values into the form. The input stays until the user presses it.
class StoredRecordNotice : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // The message and the button's label, as the page's texts give them.
        QString message;
        QString actionLabel;
        std::function<void()> onUseStored;
    };
    explicit StoredRecordNotice(const Options &options, QWidget *parent = nullptr);

    QString message() const;
    QPushButton *useStoredButton() const { return m_action; }

    // Narrower than this, the button stands under the message.
    static constexpr int stackedBelow = 520;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class QBoxLayout *m_row;
    QLabel *m_message;
    QPushButton *m_action;
};

} // namespace core

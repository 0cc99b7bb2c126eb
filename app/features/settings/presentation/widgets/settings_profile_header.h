#pragma once

#include <QWidget>

#include <functional>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace settings {

// The top of the settings page: the user's initials, name and e-mail on the accent gradient, with
// the edit button to the right from 700 wide and below the identity on narrower headers.
class SettingsProfileHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int actionsBesideMinWidth = 700;

    struct Content {
        QString firstName, lastName, email;
        // The text shown when both names are empty.
        QString fallbackName;
        QString editLabel;
        // Narrower windows get the compact form.
        bool compact = false;
    };
    SettingsProfileHeader(const Content &content, std::function<void()> onEdit, QWidget *parent = nullptr);

    // "SB" for Selam Bekele; only the letters of names that are not empty.
    static QString initials(const QString &firstName, const QString &lastName);
    QString nameText() const;
    QString emailText() const;
    bool actionsBeside() const { return m_beside; }
    QPushButton *editButton() const { return m_edit; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();
    void applyTheme();

    Content m_content;
    QLabel *m_avatar;
    QLabel *m_name;
    QLabel *m_email;
    QPushButton *m_edit;
    QBoxLayout *m_row;
    bool m_beside = false;
};

} // namespace settings

#pragma once
// The about box TAboutBox: product name, version, the vendor's site and the credit line.

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

namespace pt::ui {

class AboutBox : public QDialog {
    Q_OBJECT
public:
    /// vendorUrl: the vendor's web address; empty makes the site label do nothing.
    explicit AboutBox(const std::string& vendorUrl, QWidget* parent = nullptr);

    /// The site label: blue while the mouse is over it or over the credit line, black otherwise.
    QLabel* siteLabel() const { return m_site; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setSiteColour(bool blue);

    std::string m_vendorUrl;
    QLabel* m_site = nullptr;
    QLabel* m_credit = nullptr;
};

} // namespace pt::ui

#pragma once
// The about box: product picture, version, legal notice and a button that opens the product's
// web page in the desktop's browser.

#include <QDialog>
#include <QUrl>
#include <functional>

namespace pagora {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl&)>;

    // `opener` defaults to the desktop's handler.
    explicit AboutDialog(QWidget* owner, UrlOpener opener = {});

private:
    UrlOpener mOpener;
};

}  // namespace pagora

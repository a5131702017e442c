/*
 * Builds the complete box in its constructor, with the picture on top, centred text lines below
 * and two buttons at the bottom, all placed in dialog units. The buttons get numeric ids, while
 * picture and labels are findable by name only. Afterwards just the two click handlers act: one
 * hands the homepage address to mOpener, the other ends the dialog.
 */
#include "monitor/window/AboutDialog.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>

#include "common/FormatConstants.h"
#include "common/ProgramInfo.h"
#include "monitor/window/DialogLayout.h"
#include "monitor/window/Pictures.h"

namespace pagora {
namespace {

QLabel* CentredLabel(QWidget* parent, const QString& text, const char* name, int x, int y, int w,
                     int h) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    PlaceControl(label, -1, name, x, y, w, h);
    return label;
}

}  // namespace

AboutDialog::AboutDialog(QWidget* owner, UrlOpener opener)
    : QDialog(owner), mOpener(std::move(opener)) {
    // Calling an empty std::function throws, so the fallback is in place before the button can be
    // clicked.
    if (!mOpener) mOpener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(QString::fromUtf8(kProductCaption));
    setFixedSize(DluSize(239, 210));
    setModal(true);

    auto* picture = new QLabel(this);
    picture->setPixmap(ProductPicture());
    picture->setAlignment(Qt::AlignCenter);
    PlaceControl(picture, -1, "productPicture", 6, 5, 228, 66);

    CentredLabel(this, QStringLiteral("Version 1.1"), "version", 41, 76, 157, 10);
    CentredLabel(
        this, QStringLiteral("Copyright \u00a9 2008\u20132026 die Entwickler von Zelvano Pagora"),
        "notice1", 7, 92, 225, 14);
    CentredLabel(this, QStringLiteral("Alle Rechte vorbehalten."), "notice2", 7, 109, 225, 14);
    CentredLabel(this, QStringLiteral("Benutzung auf eigene Verantwortung, ohne Gew\u00e4hr."),
                 "notice3", 7, 127, 225, 14);
    CentredLabel(this, QStringLiteral("Mehr Informationen finden Sie auf"), "moreInformation", 33,
                 149, 170, 10);

    const QString address = QString::fromLatin1(kHomepageUrl);
    auto* web = new QPushButton(address, this);
    // Push buttons in a QDialog are auto-default and take Enter while focused; with this off,
    // Enter goes to OK.
    web->setAutoDefault(false);
    PlaceControl(web, 1020, nullptr, 7, 160, 227, 19);
    connect(web, &QPushButton::clicked, this, [this, address] { mOpener(QUrl(address)); });

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    PlaceControl(ok, 1, nullptr, 91, 191, 58, 14);
    // 0 is QDialog::Rejected, so exec() returns the same for OK as for Escape.
    connect(ok, &QPushButton::clicked, this, [this] { done(0); });
}

}  // namespace pagora

#include "frmabout.h"

#include "form_language.h"
#include "funcoes.h"
#include "language_context.h"
#include "ui_frmabout.h"

#include <QApplication>
#include <QStyle>
#include <QSysInfo>

namespace olm {

TfrmAbout::TfrmAbout(QWidget* parent, QString version, UrlOpener opener)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfrmAbout>())
    , m_version(version.isEmpty() ? FileVersionText() : std::move(version))
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QIcon picture = QApplication::windowIcon();
    if (picture.isNull())
        picture = style()->standardIcon(QStyle::SP_ComputerIcon);
    // Icon themes may offer only small sizes; the box shows the picture at 48 pixels.
    m_ui->ProgramIcon->setPixmap(picture.pixmap(48, 48).scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_ui->lbSite->setText(QUrl(makerSite()).host());
    m_ui->lbEmail->setText(makerSupportEmail());
    makeLink(m_ui->lbSite, LinkHover::Underline, QUrl(makerSite()), opener);
    makeLink(m_ui->lbEmail, LinkHover::Underline, QUrl(QStringLiteral("mailto:") + makerSupportEmail()), opener);
    connect(m_ui->OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmAbout::~TfrmAbout() = default;

QString TfrmAbout::versionText(const QString& version)
{
    // The first four characters, as the box has always shown them: "5.0." for 5.0.0.0,
    // "5.10" for 5.10.0.0.
    return QStringLiteral("Version: ") + version.left(4);
}

QString TfrmAbout::releaseText(const QString& version)
{
    return QStringLiteral("Release: ") + version;
}

QString TfrmAbout::systemText(const QString& productName, bool is64Bit)
{
    return productName + (is64Bit ? QStringLiteral(" 64 bits") : QStringLiteral(" 32 bits"));
}

void TfrmAbout::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TfrmAbout::FormShow()
{
    LoadFormLanguage(i18n::language(), this);
    m_ui->lbVersao->setText(versionText(m_version));
    m_ui->lbRelease->setText(releaseText(m_version));
    m_ui->lbWindows->setText(systemText(QSysInfo::prettyProductName(), IsWow64()));
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    adjustSize();
    setFixedSize(qMax(298, sizeHint().width()), qMax(250, sizeHint().height()));
}

} // namespace olm

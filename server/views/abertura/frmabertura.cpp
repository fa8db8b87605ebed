#include "frmabertura.h"

#include "ui_frmabertura.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>

namespace olm {

QString splashLoadingText(const QString& language)
{
    // Codes compare exactly, letter case included.
    if (language == QLatin1String("pt_BR"))
        return QStringLiteral("Carregando sistema");
    if (language == QLatin1String("en"))
        return QStringLiteral("Loading system");
    if (language == QLatin1String("es"))
        return QStringLiteral("Cargando systema");
    return {};
}

TfrmAbertura::TfrmAbertura(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
    , m_ui(std::make_unique<Ui::TfrmAbertura>())
{
    m_ui->setupUi(this);
    m_ui->lbLoading->setStyleSheet(QStringLiteral("color: white;"));
    m_ui->Image1->hide(); // the picture is painted below
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmAbertura::~TfrmAbertura() = default;

void TfrmAbertura::FormShow(const QString& language)
{
    const QString text = splashLoadingText(language);
    if (!text.isEmpty())
        m_ui->lbLoading->setText(text);
}

QString TfrmAbertura::loadingText() const
{
    return m_ui->lbLoading->text();
}

void TfrmAbertura::step()
{
    m_ui->lbLoading->setText(m_ui->lbLoading->text() + QStringLiteral(" ."));
    QThread::msleep(100);
    m_angle = (m_angle + 60) % 360;
    repaint();
    QApplication::processEvents();
}

void TfrmAbertura::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, QColor(0x3a, 0x4a, 0x5e));
    sky.setColorAt(1, QColor(0x1e, 0x27, 0x33));
    p.fillRect(rect(), sky);
    QFont title = font();
    title.setPointSize(22);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 40, width(), 50), Qt::AlignCenter, QStringLiteral("OlmPrintServer"));
    // The picture carries the name only: it stays the same in every language.
    p.setPen(QColor(0xc8, 0xd0, 0xda));
    p.drawLine(QPointF(width() / 2.0 - 90, 98), QPointF(width() / 2.0 + 90, 98));
    // The turning indicator: a ring with one bright sector.
    const QRectF ring(width() - 52, height() - 46, 28, 28);
    p.setPen(QPen(QColor(255, 255, 255, 60), 4));
    p.drawEllipse(ring);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(ring, -m_angle * 16, 90 * 16);
}

} // namespace olm

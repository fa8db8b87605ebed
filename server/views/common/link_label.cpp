#include "link_label.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>

Q_LOGGING_CATEGORY(lcLink, "olm.views")

namespace olm {

namespace {

class LinkFilter : public QObject {
public:
    LinkFilter(QLabel* label, LinkHover hover, QUrl address, UrlOpener opener)
        : QObject(label)
        , m_hover(hover)
        , m_address(std::move(address))
        , m_opener(std::move(opener))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* label = static_cast<QLabel*>(watched);
        switch (event->type()) {
        case QEvent::Enter:
            setHovered(label, true);
            break;
        case QEvent::Leave:
            setHovered(label, false);
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
                && label->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
                m_opener(m_address);
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void setHovered(QLabel* label, bool on)
    {
        QFont font = label->font();
        if (m_hover == LinkHover::Bold)
            font.setBold(on);
        else
            font.setUnderline(on);
        label->setFont(font);
    }

    LinkHover m_hover;
    QUrl m_address;
    UrlOpener m_opener;
};

} // namespace

UrlOpener desktopUrlOpener()
{
    return [](const QUrl& url) {
        // No browser or mail program is no error worth a box: the address stays on the label.
        if (!QDesktopServices::openUrl(url))
            qCWarning(lcLink).noquote() << "no program opens" << url.toString();
    };
}

void makeLink(QLabel* label, LinkHover hover, QUrl address, UrlOpener opener)
{
    if (!opener)
        opener = desktopUrlOpener();
    label->setCursor(Qt::PointingHandCursor);
    label->installEventFilter(new LinkFilter(label, hover, std::move(address), std::move(opener)));
}

QString makerSite()
{
    return QStringLiteral("https://www.olmprintserver.com.br");
}

QString makerSupportEmail()
{
    return QStringLiteral("suporte@olmprintserver.com.br");
}

} // namespace olm

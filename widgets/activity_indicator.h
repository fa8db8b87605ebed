#pragma once

// A small rotating-sector busy indicator: shows that the program is alive. It turns while
// it is visible and rests while hidden (a minimised window), costing nothing then.

#include <QList>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace olm {

class ActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ActivityIndicator(QWidget* parent = nullptr);

    bool animating() const { return m_timer.isActive(); }
    int frame() const { return m_frame; }
    QSize sizeHint() const override { return { 24, 24 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    QTimer m_timer;
    int m_frame = 0;
    QList<QPixmap> m_frames;
    QPair<QRgb, QRgb> m_framesFor;
    qreal m_framesRatio = 0;
};

} // namespace olm
